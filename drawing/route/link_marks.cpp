// Marks along a road link: range marks (coloured lines beside stretches of the link, outlined
// in blue on thin roads) and point marks (arrows along the link and icons on it).

#include <QPainter>

#include "../window/map_window_thread.h"
#include "link_records.h"
#include "pictora/view_point.h"
#include "route_drawing.h"

namespace pictora {

namespace {

using platform::ui::Pen;
using PPoint = platform::ui::Point;

constexpr COLORREF kRgb = 0xFFFFFF;
constexpr float kToTheEnd = 2147483648.0f;  // 2^31 metres: past the end of any link

// The colour passes through the target's own conversion, so marks follow its colour settings; the
// mask keeps the low 24 bits.
Pen markPen(MapWindowInterface& target, COLORREF colour) {
  return Pen{platform::ui::PS_SOLID, 2, target.ConvertColorDark(colour) & kRgb};
}

// Selects the pen the context had again however the drawing ends.
class PenBack {
 public:
  // Takes the pen in hand at construction, so it must be made before the first selectPen of its
  // scope, and the context must outlive it.
  explicit PenBack(platform::ui::DeviceContext& dc) : dc_(dc), pen_(dc.getPen()) {}
  ~PenBack() { dc_.selectPen(pen_); }
  PenBack(const PenBack&) = delete;
  PenBack& operator=(const PenBack&) = delete;

 private:
  platform::ui::DeviceContext& dc_;
  Pen pen_;
};

// Packs level and view set into one byte to compare with a mark's cached level: level 5 with view
// set 2 gives 0x52. Without a level the code is 0.
std::uint8_t levelCodeOf(const ScaleLevel* level) {
  return level ? static_cast<std::uint8_t>((level->level << 4) | (level->viewSet & 15)) : std::uint8_t{0};
}

}  // namespace

void DrawLinkMarks(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc, MapWindowThread& window,
                   MapWindowInterface& target, double scale, RoadObject& object,
                   const platform::ui::ImageList& images, IconSize iconSize) {
  const std::vector<const std::uint8_t*> chunk = ChunkRecords(buffer);
  if (chunk.empty()) return;
  // Holds the joined record that `r` may point into, so it has to live until both kinds of marks
  // are drawn.
  std::vector<std::uint8_t> scratch;
  // A single record is used where it lies in the buffer; only a link in several pieces is copied
  // together.
  const std::uint8_t* r = chunk.size() > 1 ? JoinLinkRecords(buffer, scratch) : chunk[0];
  const std::uint32_t ranges = object.rangeMarkCount();
  // A count of 0xFFFFFFFF is treated like 0. Ranges are drawn before points, so arrows and icons
  // end up on top.
  if (ranges != 0 && ranges != 0xFFFFFFFFu && object.rangeMarks())
    DrawRangeMarks(buffer, dc, window, target, scale, r, object.rangeMarks(), ranges);
  const std::uint32_t points = object.pointMarkCount();
  if (points != 0 && object.pointMarks())
    DrawPointMarks(buffer, dc, window, target, scale, r, object.pointMarks(), points, images, iconSize);
}

void DrawRangeMarks(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc, MapWindowThread& window,
                    MapWindowInterface& target, double scale, const std::uint8_t* record,
                    const RangeMark* marks, std::uint32_t count) {
  const ScaleLevel* level = window.currentLevel();
  const int h = MarkHalfWidth(record);
  const Pen first = markPen(target, paletteRgb(255, 100, 0));
  const Pen second = markPen(target, paletteRgb(255, 0, 0));
  // Made before the first colour is selected, so the caller's pen is the one that comes back.
  const PenBack back(dc);
  dc.selectPen(first);
  // The flag overrides the stored length, which is then not read.
  const auto lengthOf = [](const RangeMark& m) {
    return (m.flags & RangeMark::kToTheEnd) ? kToTheEnd : static_cast<float>(m.length);
  };
  const auto drawn = [](const RangeMark& m) { return m.kind() == 1 || m.kind() == 2; };
  LinkWalk walk = LinkWalk::of(record);

  // Thin roads: a blue outline two pixels further out first.
  if ((record[0] & 15) < 2) {
    // All marks of kinds 1 and 2 are gathered and drawn at once in blue, before the colours, which
    // then cover the middle and leave the blue visible outside.
    walk.pending = 0;
    for (std::uint32_t i = 0; i < count; ++i)
      if (drawn(marks[i]))
        TraceAlongLink(buffer, target, level, walk, h + 2, scale, static_cast<float>(marks[i].start),
                       lengthOf(marks[i]), (marks[i].flags & RangeMark::kWithHead) ? 1 : 0, nullptr, nullptr,
                       nullptr);
    if (!buffer.points.empty()) {
      const Pen previous = dc.selectPen(markPen(target, paletteRgb(0, 0, 255)));
      FlushPoints(buffer, dc);
      dc.selectPen(previous);
    }
    buffer.reset();
    // The outline pass has moved the walk along the link; the colour pass has to begin at its
    // start again.
    walk.restart();
  }

  // The colours, in runs of marks of one kind; the walk goes on from run to run.
  for (std::uint32_t i = 0; i < count;) {
    // Kinds 1, 1, 2, 0, 1 make four runs: two marks in the first pen, one in the second, one
    // skipped, and one in the first pen again. Each drawn run needs a single pen and flush.
    const int kind = marks[i].kind();
    std::uint32_t j = i;
    while (j < count && marks[j].kind() == kind) ++j;
    if (kind == 1 || kind == 2) {
      dc.selectPen(kind == 1 ? first : second);
      walk.pending = 0;
      for (std::uint32_t k = i; k < j; ++k)
        TraceAlongLink(buffer, target, level, walk, h, scale, static_cast<float>(marks[k].start),
                       lengthOf(marks[k]), (marks[k].flags & RangeMark::kWithHead) ? 1 : 0, nullptr, nullptr,
                       nullptr);
      FlushPoints(buffer, dc);
    }
    i = j;
  }
}

// Expects the marks in order: at most one arrow along the link, then at most one over a stretch,
// then icons. The loop at the end does not look at the kind, so an arrow mark out of this order is
// handled as an icon. The marks are not const because their cached places are handed to the trace
// to be filled.
void DrawPointMarks(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc, MapWindowThread& window,
                    MapWindowInterface& target, double scale, const std::uint8_t* record, PointMark* marks,
                    std::uint32_t count, const platform::ui::ImageList& images, IconSize iconSize) {
  ViewPoint* vp = target.GetViewPoint();
  const ScaleLevel* level = window.currentLevel();
  const std::uint8_t current = levelCodeOf(level);
  const int h = MarkHalfWidth(record);
  // Centres the icon on q, and leaves it out if its lower right corner is off the earth. A 20 by
  // 16 icon at (100, 50) is tested at (110, 58) and drawn from (90, 42).
  const auto icon = [&](PPoint q, int image) {
    if (vp && !vp->IsOnTheEarth(Point{q.x + iconSize.cx / 2, q.y + iconSize.cy / 2})) return;
    dc.paint(
        [&](QPainter& p) { images.draw(p, image, QPoint(q.x - iconSize.cx / 2, q.y - iconSize.cy / 2)); });
  };
  LinkWalk walk = LinkWalk::of(record);
  walk.pending = 0;

  // An arrow along the link or a stretch of it, with the mark's icon at its start.
  const auto arrow = [&](PointMark& m, float start, float length, COLORREF colour) {
    // Remembers where this arrow's points begin; a trace that adds none draws neither arrow nor
    // icon.
    const std::size_t first = buffer.points.size();
    if (TraceAlongLink(buffer, target, level, walk, h, scale, start, length, 1, &m.cachedPosition,
                       &m.cachedOffset, nullptr) &&
        buffer.points.size() > first) {
      // Copied before the flush, so the icon does not depend on what the flush leaves in the
      // buffer. It is drawn after the arrow and covers its start.
      const PPoint q = buffer.points[first];
      const PenBack back(dc);
      dc.selectPen(markPen(target, colour));
      FlushPoints(buffer, dc);
      icon(q, m.image);
    }
    // Done after a failed trace too, so the next mark finds an empty buffer and a walk at the
    // link's start.
    buffer.reset();
    walk.restart();
  };

  std::uint32_t i = 0;
  if (i < count && marks[i].kind == PointMark::kArrowAlongLink) {
    // This arrow covers the whole link; the mark's own start and length are not used.
    arrow(marks[i], 0.0f, kToTheEnd, paletteRgb(0, 0, 0));
    ++i;
  }
  if (i < count && marks[i].kind == PointMark::kArrowOver) {
    arrow(marks[i], static_cast<float>(marks[i].start), static_cast<float>(marks[i].length),
          paletteRgb(255, 255, 255));
    ++i;
  }
  // Icons; a cache made for this scale level is used without walking the link.
  for (; i < count; ++i) {
    PointMark& m = marks[i];
    // Each icon is looked for from the link's start, so icons need not be sorted by distance.
    walk.restart();
    // An offset of (0, 0) counts as no cache: with the same level code, (3, 0) is used as it is,
    // while (0, 0) is traced again.
    if (m.cachedLevel != current || (m.cachedOffset[0] == 0 && m.cachedOffset[1] == 0)) {
      const int found = TraceAlongLink(buffer, target, level, walk, h, scale, static_cast<float>(m.start),
                                       0.0f, 0, &m.cachedPosition, &m.cachedOffset, &m.cachedLevel);
      if (!found) {
        buffer.reset();
        continue;
      }
    }
    Point q;
    // The cache holds a map position, projected anew for each drawing, so it stays usable when the
    // map moves; the offset is added in window points.
    target.VPMapCoord2Point(&m.cachedPosition, &q);
    q.x += m.cachedOffset[0];
    q.y += m.cachedOffset[1];
    if (vp) vp->ForceProjectPointOnTheEarth(q, 0);
    icon(PPoint{q.x, q.y}, m.image);
    buffer.reset();
  }
}

}  // namespace pictora
