#pragma once
// Convoya, the card export manager: everything the program and the search library may use.

#include "convoya/card_question.h"
#include "convoya/data_export_manager.h"
#include "convoya/export_messages.h"
#include "convoya/map_export.h"
#include "convoya/search_export.h"
