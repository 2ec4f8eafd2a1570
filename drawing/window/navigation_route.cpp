// A route, road-link marks and road links drawn onto a caller's drawing context, in the geometry
// of a target window, with this window's reader window and record buffer.
#include <algorithm>
#include <limits>

#include "../engine/pictora_proxy.h"
#include "../route/route_drawing.h"
#include "map_window_thread.h"

namespace pictora {

namespace {

using platform::ui::Pen;

constexpr COLORREF kRgb = 0xFFFFFF;

Pen solidPen(MapWindowInterface& target, int width, COLORREF colour) {
  return Pen{platform::ui::PS_SOLID, width, target.ConvertColorDark(colour) & kRgb};
}

// Gives the caller's pen back to the drawing context however the drawing ends.
class KeepPen {
 public:
  explicit KeepPen(platform::ui::DeviceContext& dc) : dc_(dc), pen_(dc.getPen()) {}
  ~KeepPen() { dc_.selectPen(pen_); }
  KeepPen(const KeepPen&) = delete;
  KeepPen& operator=(const KeepPen&) = delete;

 private:
  platform::ui::DeviceContext& dc_;
  Pen pen_;
};

// The reader takes at most 65,535 links in one read.
std::uint16_t readableCount(const TerravaUniqueLinkID3* from, const TerravaUniqueLinkID3* to) {
  return static_cast<std::uint16_t>(
      std::min<std::ptrdiff_t>(to - from, std::numeric_limits<std::uint16_t>::max()));
}

}  // namespace

void MapWindowThread::RenderToDC(CDC* dc, MapWindowInterface* target, const TerravaUniqueLinkID3* links,
                                 std::size_t linkCount, const RouteSection* sections,
                                 std::size_t sectionCount, BOOL first, BOOL second) {
  std::lock_guard lock(lock_);
  if (!dc || deltaWindow_ < 0 || !currentLevel_) return;
  MapWindowInterface& into = target ? *target : *this;
  const COLORREF colour = first && second ? paletteRgb(255, 255, 0)
                          : first         ? paletteRgb(255, 178, 0)
                                          : paletteRgb(255, 64, 255);
  const Pen routePen = solidPen(into, 8, colour);
  const KeepPen keep(*dc);
  dc->selectPen(routePen);
  buffer_.reset();

  const std::int8_t level = currentLevel_->level;
  const TerravaUniqueLinkID3* cursor = links;
  const TerravaUniqueLinkID3* end = links ? links + linkCount : links;
  while (cursor != end) {
    // Links the current level does not hold: a straight line through their positions.
    cursor = DrawRoutePositions(buffer_, *dc, into, cursor, end, level);
    // The run of links it holds, read together.
    const TerravaUniqueLinkID3* run = cursor;
    while (cursor != end && cursor->level >= level) ++cursor;
    while (run != cursor) {
      const std::uint16_t n = readableCount(run, cursor);
      ReadLinkChunks(buffer_, *this, run, n, [&] { DrawLinkRecords(buffer_, *dc, *this, into); });
      run += n;
    }
  }

  if (sections && sectionCount > 0) {
    const std::uint8_t roads = engine_->GetBackgroundLayer();
    const std::vector<const DrawStyle*>& styles = currentLevel_->layerStyles;
    const DrawStyle* roadStyle =
        roads < styles.size() && styles[roads] ? styles[roads] : engine_->styles().fallbackStyle();
    DrawRouteSections(buffer_, *dc, *this, into, *currentLevel_, *roadStyle, sections, sectionCount, routePen,
                      colour);
  }
  buffer_.reset();
}

void MapWindowThread::DrawRoadLinkMarks(CDC* dc, MapWindowInterface* target, RoadObject* const* objects,
                                        std::size_t count, const platform::ui::ImageList& images,
                                        int iconWidth, int iconHeight) {
  std::lock_guard lock(lock_);
  if (!dc || !objects || deltaWindow_ < 0 || !currentLevel_) return;
  MapWindowInterface& into = target ? *target : *this;
  const KeepPen keep(*dc);
  // Metres per pixel of the picture the marks are projected into.
  const double scale = into.GetWorkingScale();
  buffer_.reset();
  for (std::size_t i = 0; i < count; ++i) {
    RoadObject* object = objects[i];
    if (!object) continue;
    // A road object names its link within its sheet; the marks go on the level shown.
    TerravaUniqueLinkID3 link;
    link.level = std::max<std::int8_t>(currentLevel_->level, 0);
    link.sheetIndex = object->sheetIndex();
    link.linkID = object->linkID();
    ReadLinkChunks(buffer_, *this, link, [&] {
      DrawLinkMarks(buffer_, *dc, *this, into, scale, *object, images, IconSize{iconWidth, iconHeight});
    });
  }
  buffer_.reset();
}

void MapWindowThread::DrawRoadLinks(CDC* dc, MapWindowInterface* target, const TerravaUniqueLinkID3* links,
                                    std::size_t count) {
  std::lock_guard lock(lock_);
  if (!dc || !links || deltaWindow_ < 0 || !currentLevel_) return;
  MapWindowInterface& into = target ? *target : *this;
  const Pen pens[2] = {solidPen(into, 4, paletteRgb(0, 0, 0)), solidPen(into, 4, paletteRgb(128, 128, 128))};
  const KeepPen keep(*dc);
  buffer_.reset();
  std::size_t turn = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // The reader refuses a link below the level of the sheets it reads.
    if (links[i].level < currentLevel_->level) continue;
    dc->selectPen(pens[turn++ % 2]);
    ReadLinkChunks(buffer_, *this, links[i], [&] { DrawLinkRecords(buffer_, *dc, *this, into); });
  }
  buffer_.reset();
}

}  // namespace pictora
