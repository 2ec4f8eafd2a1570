#pragma once
// The window search: finds the sheets of a window's level under its read rectangle and pins
// their units in the window's unit lists, reading from the disc what the cache lacks. Every
// layer read runs it when the window's search-needed flag is set.

#include <cstdint>

#include "terrava/layer_reads.h"

namespace terrava::detail {

struct MapWindowEntry;
struct MapHandleEntry;

// Releases the window's unit lists and pins the units under its read rectangle: list A for
// layer reads; list B (view sets 1 and 10, while route units are requested) for road links.
// Throws 1041 without a level or view set, 1081 when the window lies outside the map and its
// throw flag is set, 1056 when a walk overflows; disc and cache errors pass on after the stream
// lock is left (1040, 1082 and 1009 mark the map handle's unit-read failure).
void searchWindow(std::int16_t window, MapWindowEntry& w, MapHandleEntry& map);

// The route-unit source installed for the process, or null.
TerravaRouteUnitSource* routeUnitSource();

}  // namespace terrava::detail
