#pragma once
// Drawing a route and marks along road links onto any drawing context, in the geometry of a
// target map window (which may be another window than the one whose buffer and reader window are
// used). Link shapes come from the reader's road-link read through the map window's delta window,
// chunk by chunk, into the window's record buffer. Chunks come from a disc: every record is
// checked against the chunk and a bad one is reported as inconsistent data (TerravaException
// 1049), never read beyond.
//
// Drawing uses the pen selected into the context unless stated otherwise; to flush is to draw
// every polyline in the point buffer with one PolyPolyline and reset the buffers.

#include <cstdint>
#include <functional>
#include <vector>

#include "../render/layer_record_buffer.h"
#include "pictora/display_styles.h"
#include "pictora/map_window.h"
#include "pictora/route_marks.h"
#include "pictora/units.h"
#include "platform/ui/gdi_context.h"
#include "platform/ui/image_list.h"
#include "terrava/link_id.h"

namespace pictora {

class MapWindowThread;

// A walk along one line record's points, carried from one TraceAlongLink call to the next.
struct LinkWalk {
  const std::uint8_t* points = nullptr;  // the record's packed points (x, y as i32)
  int count = 0;
  int cursor = 0;       // index of the current point
  float walked = 0.0f;  // metres from the first point to the current one
  // Where the last segment walked starts, and its length: what the start and end of a stretch
  // are interpolated on.
  float previous = 0.0f;
  double segment = 0.0;
  // The head points of the last stretch drawn without a head, kept in case a later call asks
  // for them back.
  int pending = 0;
  platform::ui::Point parked[2];

  // A walk from the first point of a line record (checked against nothing: the record must have
  // been checked before).
  static LinkWalk of(const std::uint8_t* record);
  void restart() {
    cursor = 0;
    walked = previous = 0.0f;
    segment = 0.0;
  }
};

// Flush: PolyPolyline of the point buffer with the selected pen, then both buffers are reset.
void FlushPoints(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc);

// Reads the shapes of one road link through the window's delta window, chunk by chunk into the
// buffer (its `used` set for each), calling `chunk` for each. A link the reader does not find
// gives no chunk.
void ReadLinkChunks(LayerRecordBuffer& buffer, MapWindowThread& window, const TerravaUniqueLinkID3& link,
                    const std::function<void()>& chunk);
// The same for several links read together (at most 65,535).
void ReadLinkChunks(LayerRecordBuffer& buffer, MapWindowThread& window, const TerravaUniqueLinkID3* links,
                    std::uint16_t count, const std::function<void()>& chunk);

// The positions of the identifiers from `cursor` on whose level lies below `level`, drawn as one
// polyline; returns where it stopped.
const TerravaUniqueLinkID3* DrawRoutePositions(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc,
                                               MapWindowInterface& target, const TerravaUniqueLinkID3* cursor,
                                               const TerravaUniqueLinkID3* end, std::int8_t level);

// Every record of the chunk as a line, then flush.
void DrawLinkRecords(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc, MapWindowThread& window,
                     MapWindowInterface& target);

// A route: links below the scale level's level as straight pieces, the others read and drawn
// along their shapes (wide roads in own, wider pens of the route colour). `routePen` is the pen
// selected when it is called; it is selected again after each own pen and at the end.
void DrawRouteSections(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc, MapWindowThread& window,
                       MapWindowInterface& target, const ScaleLevel& level, const DrawStyle& roadStyle,
                       const RouteSection* sections, std::size_t count, const platform::ui::Pen& routePen,
                       COLORREF routeColour);

// The records of the chunk joined where one's last point is another's first, as one line record
// written into `scratch` (not into the record area, which holds the chunk being read); records
// that join neither end are dropped. Returns the joined record.
const std::uint8_t* JoinLinkRecords(const LayerRecordBuffer& buffer, std::vector<std::uint8_t>& scratch);

// Walks the link from the walk's point to `start` metres and emits, for `length` metres on, a
// line `halfWidth` pixels (at `scale` metres per pixel) to the left of the link, ended by a half
// arrow head (counted only with `head`). 0 when the link ends before `start`. The outputs may be
// null; `offsetOut` is in window pixels.
int TraceAlongLink(LayerRecordBuffer& buffer, MapWindowInterface& target, const ScaleLevel* level,
                   LinkWalk& walk, int halfWidth, double scale, float start, float length, int head,
                   MapCoord* positionOut, std::int32_t (*offsetOut)[2], std::uint8_t* levelOut);

// The half width in pixels of the marks along a link record of this pen index.
int MarkHalfWidth(const std::uint8_t* record);

struct IconSize {
  int cx = 0;
  int cy = 0;
};

// The marks of one road object on the link whose shape the buffer holds.
void DrawLinkMarks(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc, MapWindowThread& window,
                   MapWindowInterface& target, double scale, RoadObject& object,
                   const platform::ui::ImageList& images, IconSize iconSize);
void DrawRangeMarks(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc, MapWindowThread& window,
                    MapWindowInterface& target, double scale, const std::uint8_t* record,
                    const RangeMark* marks, std::uint32_t count);
void DrawPointMarks(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc, MapWindowThread& window,
                    MapWindowInterface& target, double scale, const std::uint8_t* record, PointMark* marks,
                    std::uint32_t count, const platform::ui::ImageList& images, IconSize iconSize);

}  // namespace pictora
