// Marking map sheets on the newest picture: the user's reservations for the card (SelectMesh)
// and the reader's byte states of sheets (DrawMeshes).
#include <algorithm>

#include "../engine/pictora_proxy.h"
#include "../mesh/mesh_drawing.h"
#include "map_window_thread.h"
#include "terrava/map_sheets.h"
#include "terrava/map_window.h"

namespace pictora {

namespace {

// The finest division of a sheet the converter knows (2 to the 4th).
constexpr int kMaxTilesPerSide = 16;

// A reader window over a map rectangle at the current level, undefined when it goes.
class TemporaryWindow {
 public:
  TemporaryWindow(short map, const MapRectangle& rect, const ScaleLevel* level)
      : handle_(terrava_defineWindow(map, rect)) {
    try {
      if (level) terrava_selectLevel(handle_, static_cast<char>(level->level), level->viewSet);
    } catch (...) {
      terrava_undefineWindow(handle_);
      throw;
    }
  }
  ~TemporaryWindow() { terrava_undefineWindow(handle_); }
  TemporaryWindow(const TemporaryWindow&) = delete;
  TemporaryWindow& operator=(const TemporaryWindow&) = delete;
  short handle() const { return handle_; }

 private:
  short handle_;
};

}  // namespace

// The newest picture, borrowed for the marking; null when there is none to borrow (no surfaces,
// or the picture is out on loan), and then nothing is marked.
bool MapWindowThread::withSheetsOf(Rect* r, const std::function<std::uint16_t(short)>& list,
                                   const std::function<void(CDC&)>& mark) {
  if (!r) return false;
  CDC* picture = surfaces_.Lock(false);
  const Rect window = *r;
  *r = Rect{};
  if (!picture) return false;
  struct GiveBack {
    SurfaceQueue& q;
    CDC* s;
    ~GiveBack() { q.Unlock(s); }
  } giveBack{surfaces_, picture};
  MapRectangle area;
  Rect2MapRect2D(&window, &area);
  std::uint16_t count = 0;
  {
    const ScaleLevel* level = currentLevel_ ? currentLevel_ : engine_->FindScaleLevel(working_.scale);
    TemporaryWindow temporary(engine_->GetMapHandle(), area, level);
    count = list(temporary.handle());
  }
  if (count == 0) return false;
  mark(*picture);
  return true;
}

void MapWindowThread::SelectMesh(int mode, Rect* r, std::vector<std::unique_ptr<KDF2TerravaMesh>>* out, int) {
  std::lock_guard lock(lock_);
  std::vector<KDF2TerravaMesh> changed;
  withSheetsOf(
      r,
      [&](short window) {
        const auto max =
            static_cast<std::uint16_t>(std::min<std::size_t>(buffer_.size() / sizeof(TerravaMesh2), 0xFFFF));
        const std::uint16_t n =
            terrava_readMesh2(window, max, reinterpret_cast<TerravaMesh2*>(buffer_.records()));
        buffer_.used = static_cast<std::uint32_t>(n * sizeof(TerravaMesh2));
        return n;
      },
      [&](CDC& picture) { MarkMeshes(buffer_, picture, *this, mode, r, &changed, 1); });
  if (!out) return;
  // The converter reserves a sheet part by part at its tiling exponent; the sheet was marked
  // whole, so every part of it goes out.
  const int parts = std::clamp(tilingExponent_, 1, kMaxTilesPerSide);
  for (const KDF2TerravaMesh& m : changed) {
    for (int row = 0; row < parts; ++row) {
      for (int column = 0; column < parts; ++column) {
        auto part = std::make_unique<KDF2TerravaMesh>(m);
        part->column = static_cast<std::uint8_t>(column);
        part->row = static_cast<std::uint8_t>(row);
        out->push_back(std::move(part));
      }
    }
  }
}

void MapWindowThread::DrawMeshes(int mode, Rect* r, std::vector<std::uint16_t>* changed) {
  std::lock_guard lock(lock_);
  if (changed) changed->clear();
  withSheetsOf(
      r,
      [&](short window) {
        const auto max =
            static_cast<std::uint16_t>(std::min<std::size_t>(buffer_.size() / sizeof(TerravaMesh), 0xFFFF));
        const std::uint16_t n =
            terrava_readMesh(window, max, reinterpret_cast<TerravaMesh*>(buffer_.records()));
        buffer_.used = static_cast<std::uint32_t>(n * sizeof(TerravaMesh));
        return n;
      },
      [&](CDC& picture) { ApplyMeshMarks(buffer_, picture, *this, mode, r, changed); });
}

}  // namespace pictora
