#pragma once
// The Terrava library: disc map reader and road network.

#include "terrava/byte_stream.h"
#include "terrava/disc_detection.h"
#include "terrava/disc_streams.h"
#include "terrava/dlink_list.h"
#include "terrava/export.h"
#include "terrava/geometry.h"
#include "terrava/link_id.h"
#include "terrava/map_info.h"
#include "terrava/road_handles.h"
#include "terrava/sector_address.h"
#include "terrava/terrava_exception.h"
#include "terrava/terrava_object.h"
#include "terrava/unit_code.h"
