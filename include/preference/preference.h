#pragma once
// Preference: the settings store of the main program and the per-map category list.

#include "preference/category_list.h"
#include "preference/map_window.h"
#include "preference/preference_manager.h"
