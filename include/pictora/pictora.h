#pragma once
// Pictora: the map drawing library.

#include "pictora/draw_target.h"
#include "pictora/exceptions.h"
#include "pictora/units.h"
#include "pictora/view_point.h"
#include "pictora/view_point_window.h"
#include "pictora/window_types.h"
