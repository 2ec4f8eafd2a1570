/*
 * Draws the outlines and fills of map sheets on a device context and changes the marks behind
 * them. DrawMeshStates paints each listed sheet's look from its mark and the card's tiles, by way
 * of HeldTest and drawLook. MarkMeshes works on top of such a picture: it repeats an old fill to
 * take it off and adds the new one, so its rectangles and colours must stay equal to those in
 * drawLook. ApplyMeshMarks handles the other record type and only inverts frames. Each drawing
 * function first makes a SavedState, whose destructor reselects the stored pen, brush and raster
 * mode.
 */
#include "mesh_drawing.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "../engine/pictora_proxy.h"
#include "../window/map_window_thread.h"
#include "terrava/map_sheets.h"

namespace pictora {

namespace {

using platform::ui::Brush;
using platform::ui::Pen;
using PRect = platform::ui::Rect;

constexpr std::uint32_t kDetailBufferBytes = 131072;

// The division drops a tail shorter than one record, so loops up to this count stay within the
// used bytes.
std::size_t meshCount(const LayerRecordBuffer& buffer) { return buffer.used / sizeof(TerravaMesh2); }
const TerravaMesh2* meshesOf(const LayerRecordBuffer& buffer) {
  return reinterpret_cast<const TerravaMesh2*>(buffer.records());
}

// A sheet without a state block reads as not chosen; MarkMeshes is what gives it a block.
std::uint8_t markOf(const TerravaMesh2& m) {
  return m.state2 ? *static_cast<const std::uint8_t*>(m.state2) : std::uint8_t{kMeshNotChosen};
}

// Edges included, halves truncating toward zero.
bool extentHolds(const MapRectangle& sheet, const MapRectangle& inner) {
  // Only the centre of inner is tested, not its whole extent. The sums are made in 64 bits so that
  // a sheet near the coordinate limits cannot overflow. A sheet centred at 100 with width 5
  // accepts 98 to 102.
  const std::int64_t x = inner.centerX, y = inner.centerY;
  return x >= std::int64_t{sheet.centerX} - sheet.width / 2 &&
         x <= std::int64_t{sheet.centerX} + sheet.width / 2 &&
         y >= std::int64_t{sheet.centerY} - sheet.height / 2 &&
         y <= std::int64_t{sheet.centerY} + sheet.height / 2;
}

// Whether the card holds each sheet: from the level-0 tiles and the detail sheets when the map
// has a detail level, else from the level-1 tiles whose frames match the sheet's.
class HeldTest {
 public:
  HeldTest(MapWindowThread& w, bool drawn) : w_(w), drawn_(drawn) {
    detail_ = w.engine().GetDetailLevelFlag() != 0;
    if (detail_) {
      detailSheets_.resize(kDetailBufferBytes / sizeof(TerravaMesh2));
      // The vector is sized to full capacity before the call and cut to the returned count after
      // it. The capacity fits the 16-bit argument for any record above two bytes: 131072 / 3 is
      // 43690.
      const std::uint16_t n = terrava_readDetailMesh2(
          w.deltaWindow(), static_cast<std::uint16_t>(detailSheets_.size()), detailSheets_.data());
      detailSheets_.resize(n);
    }
  }
  Rect frameOf(const MapRectangle& r) {
    Rect f;
    if (drawn_)
      w_.MapRect2Rect2D(&r, &f);
    else
      w_.VPMapRect2Rect2D(&r, &f);
    return f;
  }
  // The order of the tests decides. With a detail level, a level-0 tile around the sheet's centre
  // answers yes at once, and a detail sheet around it then answers no. A sheet that neither covers
  // falls through to the level-1 comparison, which wants all four frame edges equal.
  bool held(const TerravaMesh2& sheet, const Rect& frame) {
    if (detail_) {
      for (const CardTile& t : w_.cardTiles(0))
        if (extentHolds(sheet.rect, t.rect)) return true;
      for (const TerravaMesh2& d : detailSheets_)
        if (extentHolds(sheet.rect, d.rect)) return false;
    }
    for (const CardTile& t : w_.cardTiles(1)) {
      Rect f;
      w_.VPMapRect2Rect2D(&t.rect, &f);
      if (f == frame) return true;
    }
    return false;
  }

 private:
  MapWindowThread& w_;
  bool drawn_;
  bool detail_ = false;
  std::vector<TerravaMesh2> detailSheets_;
};

// Restores pen, brush and raster mode when the drawing ends, also by an exception.
struct SavedState {
  platform::ui::DeviceContext& dc;
  // The initialisers read the context when the object is made, so it must be made before the first
  // selection.
  Pen pen = dc.getPen();
  Brush brush = dc.getBrush();
  int rop = dc.getROP2();
  ~SavedState() {
    dc.selectPen(pen);
    dc.selectBrush(brush);
    dc.setROP2(rop);
  }
};

// GDI leaves the right and bottom edge out of a rectangle, hence the + 1: for a frame from 10 to
// 20 the line runs through pixel 20. The hollow brush keeps the inside as it was.
void outline(platform::ui::DeviceContext& dc, const Rect& f, int stockPen) {
  dc.setROP2(platform::ui::R2_COPYPEN);
  dc.selectPen(Pen::stock(stockPen));
  dc.selectBrush(Brush::stock(platform::ui::HOLLOW_BRUSH));
  dc.rectangle(PRect{f.left, f.top, f.right + 1, f.bottom + 1});
}

// Without a pen GDI draws the rectangle one pixel smaller each way, so callers pass a right and
// bottom one larger in that case. Both forms then cover the same inside: pixels 11 to 19 of a
// frame from 10 to 20.
void xorFill(platform::ui::DeviceContext& dc, const PRect& r, bool withPen, COLORREF pen, COLORREF brush) {
  dc.setROP2(platform::ui::R2_XORPEN);
  dc.selectPen(withPen ? Pen{platform::ui::PS_SOLID, 1, pen & 0xFFFFFF} : Pen::stock(platform::ui::NULL_PEN));
  dc.selectBrush(Brush::solid(brush & 0xFFFFFF));
  dc.rectangle(r);
}

// Colour c[0] fills a held sheet, c[1] a reserved one and c[2] one marked for removal; c[3] is the
// inner border, which the removal look lacks. The outline is copied and the fill XORed inside it,
// so the two never touch the same pixels.
void drawLook(platform::ui::DeviceContext& dc, const Rect& f, std::uint8_t mark, bool held,
              const std::array<COLORREF, 4>& c) {
  const PRect inner{f.left + 1, f.top + 1, f.right, f.bottom};
  if (held && mark != kMeshForRemoval) {
    outline(dc, f, platform::ui::BLACK_PEN);
    xorFill(dc, inner, true, c[3], c[0]);
  } else if (held) {
    outline(dc, f, platform::ui::BLACK_PEN);
    xorFill(dc, PRect{f.left + 1, f.top + 1, f.right + 1, f.bottom + 1}, false, 0, c[2]);
  } else if (mark == kMeshReserved) {
    outline(dc, f, platform::ui::BLACK_PEN);
    xorFill(dc, inner, true, c[3], c[1]);
  } else {
    outline(dc, f, platform::ui::WHITE_PEN);
  }
}

}  // namespace

void DrawMeshFrames(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc, MapWindowThread& w) {
  SavedState saved{dc};
  dc.selectPen(Pen{platform::ui::PS_SOLID, 0, w.ConvertColorDark(0x02FFFFFF) & 0xFFFFFF});
  dc.selectBrush(Brush::stock(platform::ui::HOLLOW_BRUSH));
  dc.setROP2(platform::ui::R2_XORPEN);
  const TerravaMesh2* m = meshesOf(buffer);
  for (std::size_t i = 0; i < meshCount(buffer); ++i) {
    Rect f;
    w.VPMapRect2Rect2D(&m[i].rect, &f);
    if (f.right <= f.left || f.bottom <= f.top) continue;
    // The corners are projected one by one and joined as a polygon, because a projected frame need
    // not remain an upright rectangle.
    Point corners[4] = {{f.left, f.top}, {f.right, f.top}, {f.right, f.bottom}, {f.left, f.bottom}};
    platform::ui::Point ring[4];
    for (int k = 0; k < 4; ++k) {
      w.VPProjectPoint(corners[k]);
      ring[k] = platform::ui::Point{corners[k].x, corners[k].y};
    }
    dc.polygon(ring, 4);
  }
  // The destructor of saved reads this field, so the context ends in copy mode whatever mode it
  // came with.
  saved.rop = platform::ui::R2_COPYPEN;
}

void DrawMeshStates(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc, MapWindowThread& w) {
  SavedState saved{dc};
  HeldTest test(w, false);
  const TerravaMesh2* m = meshesOf(buffer);
  const std::size_t n = meshCount(buffer);
  std::vector<Rect> frames(n);
  // All white outlines come before any look. In a single pass the white line of a later sheet
  // could cover the black line of a neighbour on a shared edge.
  for (std::size_t i = 0; i < n; ++i) {
    frames[i] = test.frameOf(m[i].rect);
    outline(dc, frames[i], platform::ui::WHITE_PEN);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t mark = markOf(m[i]);
    const bool held = test.held(m[i], frames[i]);
    // Plain sheets already have their white outline.
    if (!held && mark != kMeshReserved) continue;
    drawLook(dc, frames[i], mark, held, w.xorColours());
  }
}

void MarkMeshes(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc, MapWindowThread& w, int mode,
                Rect* u, std::vector<KDF2TerravaMesh>* out, int tilesPerSide) {
  SavedState saved{dc};
  HeldTest test(w, true);
  const auto* m = reinterpret_cast<TerravaMesh2*>(buffer.records());
  const short map = w.engine().GetMapHandle();
  const std::array<COLORREF, 4>& c = w.xorColours();
  // At least one byte, since the first byte is the mark; 3 tiles per side give 9 bytes.
  const std::size_t blockBytes =
      static_cast<std::size_t>(std::max(1, tilesPerSide) * std::max(1, tilesPerSide));
  for (std::size_t i = 0; i < meshCount(buffer); ++i) {
    TerravaMesh2 sheet = m[i];
    const Rect f = test.frameOf(sheet.rect);
    if (u) {
      const bool empty = u->right <= u->left || u->bottom <= u->top;
      *u = empty ? f
                 : Rect{std::min(u->left, f.left), std::min(u->top, f.top), std::max(u->right, f.right),
                        std::max(u->bottom, f.bottom)};
      u->right += 1;
      u->bottom += 1;
    }
    if (!sheet.state2) {
      sheet.state2 = ::operator new(blockBytes);
      // Zero equals kMeshNotChosen, so a new block starts as an unchosen sheet. The block is
      // handed to the reader below and must outlive this call, so it is not freed here.
      std::memset(sheet.state2, 0, blockBytes);
      terrava_setMeshState2(map, sheet.zuyou, sheet.state2);
    }
    auto* mark = static_cast<std::uint8_t*>(sheet.state2);
    const bool held = test.held(sheet, f);
    const int R = f.right + 1, B = f.bottom + 1;
    const PRect inner{f.left + 1, f.top + 1, R - 1, B - 1};
    std::uint8_t next = *mark;
    // Each branch needs both the mark and the card's content. Choosing a held sheet only cancels
    // its removal, and choosing one that is not held reserves it; mode 0 goes the opposite ways.
    if (mode == 1 && *mark == kMeshForRemoval && held) {
      xorFill(dc, PRect{f.left + 1, f.top + 1, R, B}, false, 0, c[2]);
      xorFill(dc, inner, true, c[3], c[0]);
      next = kMeshNotChosen;
      // Here the count follows removal marks alone; reserving a sheet or releasing it leaves it
      // unchanged.
      --w.selectedMeshCount();
    } else if (mode == 1 && *mark == kMeshNotChosen && !held) {
      outline(dc, f, platform::ui::BLACK_PEN);
      xorFill(dc, inner, true, c[3], c[1]);
      next = kMeshReserved;
    } else if (mode == 0 && *mark == kMeshReserved) {
      outline(dc, f, platform::ui::WHITE_PEN);
      xorFill(dc, inner, true, c[3], c[1]);
      next = kMeshNotChosen;
    } else if (mode == 0 && *mark == kMeshNotChosen && held) {
      xorFill(dc, inner, true, c[3], c[0]);
      outline(dc, f, platform::ui::BLACK_PEN);
      xorFill(dc, PRect{f.left + 1, f.top + 1, R, B}, false, 0, c[2]);
      next = kMeshForRemoval;
      ++w.selectedMeshCount();
    } else {
      // Nothing changes, so the sheet is neither redrawn nor reported, for example when a reserved
      // sheet is chosen again.
      continue;
    }
    *mark = next;
    terrava_setMeshState2(map, sheet.zuyou, sheet.state2);
    if (out) out->push_back(KDF2TerravaMesh{static_cast<std::int16_t>(sheet.zuyou), 0, 0, sheet.rect});
  }
}

void ApplyMeshMarks(LayerRecordBuffer& buffer, platform::ui::DeviceContext& dc, MapWindowThread& w, int mode,
                    Rect* u, std::vector<std::uint16_t>* changed) {
  SavedState saved{dc};
  dc.selectPen(Pen::stock(platform::ui::WHITE_PEN));
  dc.selectBrush(Brush::stock(platform::ui::WHITE_BRUSH));
  dc.setROP2(platform::ui::R2_XORPEN);
  const auto* m = reinterpret_cast<const TerravaMesh*>(buffer.records());
  const std::size_t n = buffer.used / sizeof(TerravaMesh);
  if (changed) changed->clear();
  for (std::size_t i = 0; i < n; ++i) {
    // The records keep their old state after the call, so a second call on the same listing would
    // invert the frames back; list the sheets anew first.
    if (m[i].state == mode) continue;
    Rect f;
    w.MapRect2Rect2D(&m[i].rect, &f);
    f.left += 1;
    f.top += 1;
    if (u) {
      // An empty rectangle is replaced, not joined, or a start value of all zeros would stretch
      // the update to the origin.
      const bool empty = u->right <= u->left || u->bottom <= u->top;
      *u = empty ? f
                 : Rect{std::min(u->left, f.left), std::min(u->top, f.top), std::max(u->right, f.right),
                        std::max(u->bottom, f.bottom)};
    }
    dc.rectangle(PRect{f.left, f.top, f.right, f.bottom});
    terrava_setMeshState(w.engine().GetMapHandle(), m[i].zuyou, static_cast<std::uint8_t>(mode));
    if (changed) changed->push_back(m[i].zuyou);
  }
}

}  // namespace pictora
