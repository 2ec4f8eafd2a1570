// Routes: the positions of links that the current level does not hold, whole link shapes, and
// route sections drawn in the route pen or, for wide roads, in wider pens of the route colour.

#include "../engine/pictora_proxy.h"
#include "../window/map_window_thread.h"
#include "link_records.h"
#include "route_drawing.h"

namespace pictora {

namespace {

using platform::ui::Pen;
using PPoint = platform::ui::Point;

constexpr COLORREF kRgb = 0xFFFFFF;

PPoint projected(MapWindowInterface& target, const MapCoord& m) {
  Point p;
  target.VPMapCoord2Point(&m, &p);
  return PPoint{p.x, p.y};
}

// A line record's points in the target window: a point repeated ends a polyline, a record of one
// point is a dot (that point twice), and a polyline of fewer than two points is dropped.
void projectLine(LayerRecordBuffer& buffer, MapWindowInterface& target, const std::uint8_t* record) {
  const int n = PointCount(record);
  if (n == 1) {
    const PPoint p = projected(target, PointOf(record, 0));
    buffer.points.push_back(p);
    buffer.points.push_back(p);
    buffer.counts.push_back(2);
    return;
  }
  buffer.appendPolylines(
      n, [&](int i) { return PointOf(record, i); }, [&](const MapCoord& m) { return projected(target, m); });
}

// Selects the route pen again however the drawing ends.
class PenBack {
 public:
  PenBack(platform::ui::DeviceContext& dc, const Pen& pen) : dc_(dc), pen_(pen) {}
  ~PenBack() { dc_.selectPen(pen_); }
  PenBack(const PenBack&) = delete;
  PenBack& operator=(const PenBack&) = delete;

 private:
  platform::ui::DeviceContext& dc_;
  Pen pen_;
};

}  // namespace

void FlushPoints(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc) {
  if (!buffer.points.empty() && !buffer.counts.empty())
    dc.polyPolyline(buffer.points.data(), buffer.counts.data(), static_cast<int>(buffer.counts.size()));
  buffer.reset();
}

const TerravaUniqueLinkID3* DrawRoutePositions(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc,
                                               MapWindowInterface& target, const TerravaUniqueLinkID3* cursor,
                                               const TerravaUniqueLinkID3* end, std::int8_t level) {
  std::size_t projectedCount = 0;
  for (; cursor != end && cursor->level < level; ++cursor) {
    buffer.points.push_back(projected(target, MapCoord{cursor->x, cursor->y}));
    ++projectedCount;
  }
  if (projectedCount > 0) dc.polyline(buffer.points.data(), static_cast<int>(buffer.points.size()));
  buffer.reset();
  return cursor;
}

void DrawLinkRecords(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc, MapWindowThread&,
                     MapWindowInterface& target) {
  for (const std::uint8_t* r : ChunkRecords(buffer)) projectLine(buffer, target, r);
  FlushPoints(buffer, dc);
}

void DrawRouteSections(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc, MapWindowThread& window,
                       MapWindowInterface& target, const ScaleLevel& level, const DrawStyle& roadStyle,
                       const RouteSection* sections, std::size_t count, const Pen& routePen,
                       COLORREF routeColour) {
  const PenBack back(dc, routePen);
  const PenEntry& pens = window.engine().styles().penEntry(roadStyle.pen);
  // The width of the own pen the points so far are meant for; 0: the route pen.
  int width = 0;
  const auto drawSoFar = [&] {
    if (width != 0) {
      dc.selectPen(Pen{platform::ui::PS_SOLID, width, target.ConvertColorDark(routeColour) & kRgb});
      FlushPoints(buffer, dc);
      dc.selectPen(routePen);
    } else {
      FlushPoints(buffer, dc);
    }
  };
  // Roads drawn wider than two pixels get a route line wider than they are.
  const auto widthFor = [&](const std::uint8_t* record) {
    const int drawn = pens[static_cast<std::size_t>(record[2] & 15)].width;
    const int wanted = drawn <= 2 ? 0 : drawn + 6;
    if (wanted != width) {
      drawSoFar();
      width = wanted;
    }
  };

  std::vector<std::uint8_t> scratch;
  std::size_t i = 0;
  while (i < count) {
    for (; i < count && sections[i].level < level.level; ++i) {
      buffer.points.push_back(projected(target, sections[i].from));
      buffer.points.push_back(projected(target, sections[i].to));
      buffer.counts.push_back(2);
      width = 0;
    }
    bool read = false;
    for (; i < count && sections[i].level >= level.level; ++i) {
      read = true;
      const RouteSection& s = sections[i];
      TerravaUniqueLinkID3 link;
      link.level = s.level;
      link.sheetIndex = s.sheetIndex;
      link.linkID = s.linkID;
      ReadLinkChunks(buffer, window, link, [&] {
        const std::vector<const std::uint8_t*> chunk = ChunkRecords(buffer);
        if (chunk.empty()) return;
        if (s.length == RouteSection::kWholeLink) {
          widthFor(chunk[0]);
          for (const std::uint8_t* r : chunk) projectLine(buffer, target, r);
          return;
        }
        const std::uint8_t* r = chunk.size() > 1 ? JoinLinkRecords(buffer, scratch) : chunk[0];
        widthFor(r);
        LinkWalk walk = LinkWalk::of(r);
        TraceAlongLink(buffer, target, &level, walk, 0, 0.0, 0.0f, static_cast<float>(s.length), 0, nullptr,
                       nullptr, nullptr);
      });
    }
    if (read && width != 0) drawSoFar();
  }
  FlushPoints(buffer, dc);
}

}  // namespace pictora
