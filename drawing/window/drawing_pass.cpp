// The drawing pass of a map window: the delta window follows the working view, the layers of the
// current scale level are read chunk by chunk and drawn, then the sky, the mesh frames and the
// marks of the sheets.
#include <QCoreApplication>
#include <cmath>

#include "../engine/pictora_proxy.h"
#include "../mesh/mesh_drawing.h"
#include "../render/layer_renderers.h"
#include "basalis/users_data_window.h"
#include "map_window_thread.h"
#include "pictora/exceptions.h"
#include "platform/ui/messages.h"
#include "terrava/delta_window.h"
#include "terrava/map_sheets.h"
#include "terrava/map_window.h"
#include "terrava/terrava_exception.h"
#include "terrava/units.h"

namespace pictora {

namespace {

// The two Terrava error codes that the passes try to recover from; their handlers rethrow other
// codes.
constexpr std::uint32_t kOutsideCoverage = 1081;
constexpr std::uint32_t kWindowTooLarge = 1090;

struct CardTileInstall {
  std::mutex lock;
  CardTileSource* source = nullptr;
  QObject* mainWindow = nullptr;
};
CardTileInstall& installedCardTiles() {
  static CardTileInstall install;
  return install;
}

// Interleaves view sets below 10 with those from 10 up, so that two sets of one level can be
// compared: 0, 10, 1, 11 rank 19, 20, 21, 22.
int viewSetRank(int v) { return v >= 10 ? 2 * v : 2 * v + 19; }

}  // namespace

// Returns the source installed before. readCardTiles holds the same lock for its whole read, so
// once this returns no drawing pass is still reading from the old source.
CardTileSource* setCardTileSource(CardTileSource* source, QObject* mainWindow) {
  CardTileInstall& c = installedCardTiles();
  std::lock_guard lock(c.lock);
  c.mainWindow = mainWindow;
  return std::exchange(c.source, source);
}

// Both windows are given one copy, so `r`, which is often the working rectangle itself, stays
// unchanged whatever the calls do to their argument.
void MapWindowThread::redefineDelta(const MapRectangle& r) {
  MapRectangle copy = r;
  terrava_redefineDeltaWindow(deltaWindow_, copy);
  if (usersData_) usersData_->redefine(copy);
}

// Fits the delta window to the working view and draws, giving way step by step. A tilted full
// quality pass that fails is first repeated with low quality; as that clears `fullQuality`, the
// loop runs at most twice. After that a window that is too large gets a fitting scale, and a place
// outside the coverage gets another level or the previous view.
void MapWindowThread::fullPass(CDC* surface, int fullQuality) {
  for (;;) {
    const bool tilted = !working_.viewPoint.Is2DNorthUp();
    try {
      if (!tilted) {
        redefineDelta(working_.mapRect);
      } else {
        working_.coveredMapRect = working_.mapRect;
        working_.viewPoint.GetCoveredMapRect(working_.coveredMapRect);
        // Low quality reads just the map rectangle for a tilted view, while the users' data still
        // gets the whole covered area.
        MapRectangle r = fullQuality ? working_.coveredMapRect : working_.mapRect;
        terrava_redefineDeltaWindow(deltaWindow_, r);
        if (usersData_) usersData_->redefine(working_.coveredMapRect);
      }
    } catch (const TerravaException& e) {
      if (e.code != kWindowTooLarge) throw;
      resultCode_ |= 4;
      if (tilted && fullQuality) {
        fullQuality = 0;
        continue;
      }
      const double fit =
          engine_->FitScale(MapCoord{working_.mapRect.centerX, working_.mapRect.centerY}, windowRect_);
      if (!engine_->IsDrawableScale(fit)) {
        // Near a pole no scale of the map keeps the window below 180 degrees: the place is
        // refused as one outside the coverage, and the view stays as it was.
        resultCode_ = (resultCode_ & ~4UL) | 0x200;
        // The view is restored before the delta window is redefined, so that both agree when the
        // exception leaves.
        restorePrevious();
        redefineDelta(working_.mapRect);
        throw PictoraException(PictoraException::OutsideCoverage);
      }
      working_.scale = fit;
      recomputeFromScale();
      redefineDelta(working_.mapRect);
    }
    try {
      drawMap(surface, false, fullQuality, 0, 0);
      return;
    } catch (const TerravaException& e) {
      if (e.code != kOutsideCoverage) throw;
      if (tilted && fullQuality) {
        fullQuality = 0;
        continue;
      }
    }
    // Outside the map's coverage: look for a level that covers the centre.
    resultCode_ |= 0x200;
    char level = 0;
    TerravaViewSet viewSet = 0;
    const MapCoord centre{working_.mapRect.centerX, working_.mapRect.centerY};
    const bool found =
        currentLevel_ != nullptr &&
        terrava_coverPoints(engine_->GetMapHandle(), 1, &centre, static_cast<char>(currentLevel_->level),
                            currentLevel_->viewSet, level, viewSet) != 0;
    if (found) {
      // A covering level turns the coverage bit into bit 4: the scale was changed, the place was
      // not refused.
      resultCode_ = (resultCode_ & ~0x200UL) | 4;
      working_.scale = engine_->ScaleOfLevel(level, viewSet, 0);
      recomputeFromScale();
    } else {
      restorePrevious();
    }
    // Done for both outcomes, so the delta window matches the working view even when the exception
    // follows. The last drawMap has no handler here: a second failure goes to the caller.
    redefineDelta(working_.mapRect);
    if (!found) throw PictoraException(PictoraException::OutsideCoverage);
    drawMap(surface, false, fullQuality, 0, 0);
    return;
  }
}

// Applies the zoom mode to the map rectangle, then redefines the delta window and draws. If the
// place is not covered, modes 2 and 4 have their own way out; the other modes restore the previous
// view and throw.
void MapWindowThread::zoomPass(CDC* surface, int fullQuality, int mode, MapCoord point) {
  MapRectangle& m = working_.mapRect;
  // A rectangle without width or height gives 0 instead of a division by zero.
  const auto ratio = [](std::int32_t a, std::int32_t b) { return b != 0 ? static_cast<double>(a) / b : 0.0; };
  switch (mode) {
    case 1: {
      // The ratios must be taken before the centre moves, or they would be 0. With centre 1000,
      // width 400 and point 1100, `rx` is 0.25.
      const double rx = ratio(point.x - m.centerX, m.width), ry = ratio(m.centerY - point.y, m.height);
      m.centerX = point.x;
      m.centerY = point.y;
      computeMapRect(rx, ry);
      break;
    }
    case 2:
      m.centerX = point.x;
      m.centerY = point.y;
      computeMapRect(0.0, 0.0);
      break;
    case 4:
      computeMapRect(ratio(point.x - m.centerX, m.width), ratio(m.centerY - point.y, m.height));
      break;
    default:
      break;
  }
  // Unlike fullPass, a tilted view gives the delta window the plain map rectangle even with full
  // quality.
  const auto redefine = [&] {
    if (working_.viewPoint.Is2DNorthUp()) {
      redefineDelta(m);
    } else {
      working_.coveredMapRect = m;
      working_.viewPoint.GetCoveredMapRect(working_.coveredMapRect);
      terrava_redefineDeltaWindow(deltaWindow_, m);
      if (usersData_) usersData_->redefine(working_.coveredMapRect);
    }
  };
  // The previous centerY goes back first because FitScale works from the centre; the new centerX
  // stays. The fitted scale is capped at the engine's maximum.
  const auto shrink = [&] {
    m.centerY = previous_.mapRect.centerY;
    const double fit = engine_->FitScale(MapCoord{m.centerX, m.centerY}, windowRect_);
    working_.scale = std::min(engine_->GetMaxScale(), fit);
    recomputeFromScale();
    redefineDelta(m);
  };
  try {
    redefine();
  } catch (const TerravaException& e) {
    if (e.code != kWindowTooLarge) throw;
    resultCode_ |= 8;
    shrink();
  }
  try {
    drawMap(surface, false, fullQuality, 0, 0);
    return;
  } catch (const TerravaException& e) {
    if (e.code != kOutsideCoverage) throw;
  }
  resultCode_ |= 0x200;
  bool ok = false;
  char level = 0;
  TerravaViewSet viewSet = 0;
  const int curLevel = currentLevel_ ? currentLevel_->level : 0;
  const int curSet = currentLevel_ ? currentLevel_->viewSet : 10;
  // Mode 2 accepts a lower level, or the same level with an equal or higher rank; mode 4 accepts
  // the opposite direction. From view set 10 (rank 20) on the same level, mode 2 accepts set 1
  // (21) and mode 4 accepts set 0 (19).
  if (mode == 2) {
    if (terrava_coverPoints(engine_->GetMapHandle(), 1, &point, static_cast<char>(curLevel), curSet, level,
                            viewSet) &&
        (level < curLevel || (level == curLevel && viewSetRank(viewSet) >= viewSetRank(curSet)))) {
      resultCode_ = (resultCode_ & ~0x200UL) | 8;
      working_.scale = engine_->ScaleOfLevel(level, viewSet, 0);
      recomputeFromScale();
      ok = true;
    }
  } else if (mode == 4) {
    const MapCoord centre{m.centerX, m.centerY};
    if (terrava_coverPoints(engine_->GetMapHandle(), 1, &centre, static_cast<char>(curLevel), curSet, level,
                            viewSet) &&
        (level > curLevel || (level == curLevel && viewSetRank(viewSet) <= viewSetRank(curSet)))) {
      working_.scale = engine_->ScaleOfLevel(level, viewSet, 0);
    } else {
      // With no acceptable level, mode 4 moves to the map's origin and keeps the scale, so this
      // mode does not end in the exception below. Bit 0x200 stays set to tell the caller.
      MapCoord origin;
      engine_->GetOrigin(&origin);
      m.centerX = origin.x;
      m.centerY = origin.y;
    }
    recomputeFromScale();
    ok = true;
  }
  if (!ok) restorePrevious();
  try {
    redefineDelta(m);
  } catch (const TerravaException& e) {
    if (e.code != kWindowTooLarge) throw;
    shrink();
  }
  if (!ok) throw PictoraException(PictoraException::OutsideCoverage);
  drawMap(surface, false, fullQuality, 0, 0);
}

// Shifts the view by a pixel step and draws the part that comes into sight. `retry` allows one
// round of shorter steps; those run with it false, so a failed one throws back to the loop here
// and is not split again.
void MapWindowThread::scrollPass(CDC* surface, int fullQuality, int dx, int dy, bool retry) {
  const MapRectangle remembered = working_.mapRect;
  // Rows grow downwards and map coordinates northwards, hence the minus: 5 units per pixel and dy
  // 10 move the centre by -50.
  MapCoord offset{mul32(working_.xUnitsPerPixel, dx), -mul32(working_.yUnitsPerPixel, dy)};
  working_.mapRect.centerX += offset.x;
  working_.mapRect.centerY += offset.y;
  terrava_moveDeltaWindow(deltaWindow_, offset);
  if (usersData_) usersData_->move(offset);
  try {
    drawMap(surface, true, fullQuality, dx, dy);
    return;
  } catch (const TerravaException& e) {
    if (e.code != kOutsideCoverage) throw;
    resultCode_ |= 0x200;
    // The delta window has already moved, so it is put back together with the rectangle before a
    // shorter step starts from there.
    working_.mapRect = remembered;
    redefineDelta(remembered);
    if (!retry) throw;
  }
  // Slide along the edge of the coverage with a shorter step.
  std::vector<std::pair<int, int>> tries;
  // A diagonal step is tried along its longer axis first: (40, -10) gives (40, 0), then (0, -10).
  // A step along one axis is halved, and a single pixel halves to 0, which leaves nothing to try.
  if (dx != 0 && dy != 0) {
    if (std::abs(dx) > std::abs(dy))
      tries = {{dx, 0}, {0, dy}};
    else
      tries = {{0, dy}, {dx, 0}};
  } else if (dx / 2 != 0 || dy / 2 != 0) {
    tries = {{dx / 2, dy / 2}};
  }
  // When no step works, the pass ends without an exception: the view is back where it was and bit
  // 0x200 reports the edge.
  for (const auto& [tx, ty] : tries) {
    try {
      scrollPass(surface, fullQuality, tx, ty, false);
      return;
    } catch (const TerravaException& e) {
      if (e.code != kOutsideCoverage) throw;
    }
  }
}

// `firstRead` fills the buffer and the state; later chunks continue from that state until a read
// returns 0 or less. `kind` selects the drawing routine for the records.
template <class Read>
void MapWindowThread::drawLayer(TextDC& dc, Read firstRead, const DrawStyle* style, int kind) {
  TerravaDeltaReadState state;
  long n = firstRead(state);
  // A read that never ends (a damaged disc) cannot hold the drawing thread for ever.
  for (int guard = 0; n > 0 && guard < 1 << 20; ++guard) {
    // Capped at the buffer's size, so a larger count from the read cannot mark bytes beyond it as
    // used.
    buffer_.used = static_cast<std::uint32_t>(std::min<long>(n, buffer_.size()));
    switch (kind) {
      case 0:
        DrawBackgroundRecords(buffer_, dc, *this, style);
        break;
      case 1:
        DrawSymbolRecords(buffer_, dc, *this, style);
        break;
      default:
        DrawServiceRecords(buffer_, dc, *this);
        break;
    }
    n = terrava_readWithState(&state, buffer_.size(), buffer_.records());
  }
}

// Draws one picture in a fixed order: background, sky, symbols, services, then sheet frames and
// marks, each over the one before. The delta window must already match the working view. Terrava's
// exceptions pass through to the calling pass, which picks the fallback.
void MapWindowThread::drawMap(CDC* surface, bool scroll, int fullQuality, int dx, int dy) {
  TextDC dc;
  dc.attach(surface->getSafeHdc());
  // Runs on each way out, exceptions included, so the surface gets its device context back without
  // a clip and `drawing_` returns to 0.
  struct Detach {
    TextDC& dc;
    MapWindowThread& w;
    ~Detach() {
      dc.selectClipRgn(nullptr);
      dc.detach();
      w.drawing_ = 0;
    }
  } detach{dc, *this};
  const Rect W = windowRect_;
  const platform::ui::Rect full{W.left, W.top, W.right, W.bottom};
  const bool tilted = !working_.viewPoint.Is2DNorthUp();

  drawing_ = 1;
  currentLevel_ = engine_->FindScaleLevel(working_.scale);
  if (!currentLevel_) throw PictoraException(PictoraException::ViewSet4Level);
  terrava_selectLevel(deltaWindow_, static_cast<char>(currentLevel_->level), currentLevel_->viewSet);
  const std::uint8_t bgLayer = engine_->GetBackgroundLayer();
  const DrawStyle* bgStyle = bgLayer < currentLevel_->layerStyles.size() ? currentLevel_->layerStyles[bgLayer]
                                                                         : engine_->styles().fallbackStyle();
  // Thrown ahead of the first read and of any painting, so the surface keeps its old picture.
  if (currentLevel_->viewSet == 4) throw PictoraException(PictoraException::ViewSet4Level);

  // The first background read before anything is painted: a read failure leaves the picture.
  TerravaDeltaReadState bgState;
  long n = terrava_readBackgroundLayer(deltaWindow_, buffer_.size(),
                                       reinterpret_cast<TerravaBackground*>(buffer_.records()), &bgState);
  // A horizon above the window counts as row 0, so the ground fill starts no higher than the top
  // row.
  const std::int32_t horizon = std::max(0, working_.viewPoint.GetHorizontalLine());
  const std::uint8_t bgIndex = bgStyle->colour[static_cast<std::size_t>(working_.grayMode & 3)];
  const COLORREF background = ConvertColorLight(engine_->GetColourEntry(bgIndex)[0]) & 0xFFFFFF;
  working_.ground = background;

  // Only the strip that the shift uncovers may be painted with background. For a window 0 to 800
  // wide and dx 10, the picture moves left, -10 to 790 is excluded, and 790 to 800 stays open.
  if (scroll) {
    QRegion exposed;
    dc.scrollDC(-dx, -dy, full, full, &exposed);
    updateRegion_ = exposed;
    dc.excludeClipRect(platform::ui::Rect{W.left - dx, W.top - dy, W.right - dx, W.bottom - dy});
    dc.fillRgn(updateRegion_, platform::ui::Brush::solid(background));
  } else {
    dc.selectClipRgn(nullptr);
    if (tilted) dc.excludeClipRect(platform::ui::Rect{0, 0, W.right, horizon});
    dc.fillSolidRect(platform::ui::Rect{0, horizon, W.right, W.bottom}, background);
  }

  // The background has its own loop, not drawLayer, because its first chunk was read before
  // painting began.
  for (int guard = 0; n > 0 && guard < 1 << 20; ++guard) {
    buffer_.used = static_cast<std::uint32_t>(std::min<long>(n, buffer_.size()));
    DrawBackgroundRecords(buffer_, dc, *this, bgStyle);
    n = terrava_readWithState(&bgState, buffer_.size(), buffer_.records());
  }
  drawing_ = 1;
  // Symbols and services are drawn without the strip's clip even after a scroll, so one that
  // straddles the strip's edge comes out whole.
  dc.selectClipRgn(nullptr);

  // The sky above a tilted view's horizon, painted only when it changed (once per surface).
  LMMapWindowOwner* owner = owner_;
  if (owner && horizon > 0) {
    // Normalizing first means that a whole extra turn does not count as a change. The result runs
    // from -2pi to 0, so the owner gets -1 to 0; rotation 0 gives -0.5.
    const double a = ViewPoint::Normalize(working_.viewPoint.rotation) - kPi;
    bool paint = false;
    // A change paints the sky on this surface and sets `repaint`; the next unchanged pass on a
    // different surface paints it there and clears the flag. Without that second painting the
    // other surface would still show the old sky.
    if (fullQuality || horizon != sky_.horizon || a != sky_.angle) {
      paint = true;
      sky_.repaint = 1;
      sky_.surface = surface;
    } else if (sky_.repaint && sky_.surface != surface) {
      paint = true;
      sky_.repaint = 0;
    }
    if (paint) {
      sky_.angle = a;
      sky_.horizon = horizon;
      dc.excludeClipRect(platform::ui::Rect{0, horizon, W.right, W.bottom});
      owner->OnDrawSky(surface, Rect{W.left, 0, W.right, horizon}, a / kTwoPi, working_.viewPoint.tilt);
      dc.selectClipRgn(nullptr);
    }
  } else {
    // Forgetting the horizon makes the next view with a sky differ from it, so its sky is painted.
    sky_.horizon = 0;
  }
  // A low quality pass may have skipped the sky, so symbols must not draw over it: they would pile
  // up there from pass to pass.
  if (!fullQuality && tilted) dc.excludeClipRect(platform::ui::Rect{0, 0, W.right, horizon});

  drawLayer(
      dc,
      [&](TerravaDeltaReadState& s) {
        return terrava_readSymbolLayer(deltaWindow_, buffer_.size(),
                                       reinterpret_cast<TerravaSymbol*>(buffer_.records()), &s);
      },
      nullptr, 1);
  drawLayer(
      dc,
      [&](TerravaDeltaReadState& s) {
        return terrava_readServiceLayer(deltaWindow_, buffer_.size(),
                                        reinterpret_cast<TerravaService*>(buffer_.records()), &s);
      },
      nullptr, 2);
  // The shifted part already carries its frames and marks, so these are drawn only in the
  // uncovered strip.
  if (scroll) dc.excludeClipRect(platform::ui::Rect{W.left - dx, W.top - dy, W.right - dx, W.bottom - dy});

  // Sheet frames and the marks of the sheets. The sheet records carry the marks' blocks, which
  // ClearAllMeshes frees under the engine's mesh lock: the records are read under it too.
  const std::uint16_t maxMeshes =
      static_cast<std::uint16_t>(std::min<std::size_t>(0xFFFF, buffer_.size() / sizeof(TerravaMesh2)));
  // The sheet records reuse the layers' buffer, whose chunks are all drawn by now. The count is
  // limited both by the buffer's size and by its 16 bits.
  auto* meshes = reinterpret_cast<TerravaMesh2*>(buffer_.records());
  std::lock_guard meshLock(engine_->meshLock());
  std::uint16_t meshCount = 0;
  // Whether the records in the buffer are the sheets of the window's level, on which the marks
  // hang; the frames of a level-0 picture are those of the detail sheets.
  bool levelSheets = false;
  if (detailMeshFrames_) {
    if (tilted && fullQuality) dc.excludeClipRect(platform::ui::Rect{0, 0, W.right, horizon});
    levelSheets = currentLevel_->level != 0;
    meshCount = levelSheets ? terrava_readMesh2(deltaWindow_, maxMeshes, meshes)
                            : terrava_readDetailMesh2(deltaWindow_, maxMeshes, meshes);
    buffer_.used = static_cast<std::uint32_t>(meshCount * sizeof(TerravaMesh2));
    if (meshCount) DrawMeshFrames(buffer_, dc, *this);
  }
  if (engine_->AreMeshFramesShown()) {
    // Detail sheets in the buffer are replaced by those of the window's level; if these were read
    // for the frames, they are used again.
    if (!levelSheets) {
      meshCount = terrava_readMesh2(deltaWindow_, maxMeshes, meshes);
      buffer_.used = static_cast<std::uint32_t>(meshCount * sizeof(TerravaMesh2));
    }
    if (meshCount) {
      dc.intersectClipRect(full);
      readCardTiles(engine_->GetDetailLevelFlag() != 0);
      DrawMeshStates(buffer_, dc, *this);
    }
  }
  if (scroll || (tilted && fullQuality)) dc.selectClipRgn(nullptr);
}

// Refills the tile lists that DrawMeshStates is to use. They are emptied first, so a pass without
// a source shows no old tiles. drawMap calls this under the engine's mesh lock; the install lock
// and then `lock_` follow, and code that takes several of them must keep that order or risk a
// deadlock.
void MapWindowThread::readCardTiles(bool level0) {
  cardTiles0_.clear();
  cardTiles1_.clear();
  if (!readCardTiles_) return;
  CardTileInstall& c = installedCardTiles();
  std::lock_guard installLock(c.lock);
  if (!c.source) return;
  std::lock_guard lock(lock_);
  platform::ui::postMessage(c.mainWindow, UM_CARD_READ_BUSY, 1, 0);
  try {
    if (level0) c.source->GetKDF2MeshesInRect(working_.mapRect, 0, cardTiles0_);
    c.source->GetKDF2MeshesInRect(working_.mapRect, 1, cardTiles1_);
  } catch (...) {
    // A converter failure only leaves the sheets without card marks.
    cardTiles0_.clear();
    cardTiles1_.clear();
  }
  // Reached after a failure too, since the handler swallows the exception, so the main window is
  // not left showing busy.
  platform::ui::postMessage(c.mainWindow, UM_CARD_READ_BUSY, 0, 0);
}

}  // namespace pictora
