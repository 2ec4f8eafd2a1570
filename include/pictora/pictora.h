#pragma once
// Pictora: the map drawing library.

#include "pictora/display_styles.h"
#include "pictora/draw_target.h"
#include "pictora/exceptions.h"
#include "pictora/gaiji_glyphs.h"
#include "pictora/map_object_reference.h"
#include "pictora/map_objects.h"
#include "pictora/map_text.h"
#include "pictora/map_window_owner.h"
#include "pictora/pictora_interface.h"
#include "pictora/position_icon.h"
#include "pictora/search_result.h"
#include "pictora/text_dc.h"
#include "pictora/units.h"
#include "pictora/view_point.h"
#include "pictora/view_point_window.h"
#include "pictora/window_types.h"
