#pragma once
// The engine's landmark layer: an overlay object that draws the landmarks of its hit list on a
// map window and finds the landmark under a window point. The drawing thread draws while the
// user-interface thread may test hits, so both walk the list under the layer's lock. Nothing in
// the program fills the list or hands the layer to the overlay object manager; the layer is kept
// for callers that do.

#include <mutex>
#include <string>

#include "pictora/map_objects.h"

class CLMHitList;
class LandMark;

namespace search {

class LandmarkLayer final : public MapObject {
 public:
  static constexpr int kNumber = 9000;
  static constexpr std::int32_t kHitKind = 4;
  static constexpr std::int32_t kHitType = 0x80;
  static constexpr int kHitMargin = 12;

  LandmarkLayer() = default;
  ~LandmarkLayer() override;

  int SetManager(MapObjectManagerInterface*) override { return 0; }
  // The layer's name, "周辺検索結果" (CP932).
  static std::string Name();
  // Its number orders it among the overlay objects.
  int GetPriority() override { return kNumber; }
  void Draw(CDC* dc, MapWindowInterface* window, MapWindowInterface* target,
            basalis::UsersDataDeltaWindow* usersData) override;
  // The landmark nearest the start of the list whose point, widened by 12 pixels to the left and
  // above and by 11 to the right and below, holds (x, y).
  BOOL Search(std::int32_t x, std::int32_t y, CDC* dc, MapWindowInterface* window,
              basalis::UsersDataDeltaWindow* usersData, pictora::SearchResult& result) override;
  BOOL Select(pictora::SearchResult*) override { return 0; }
  int Highlight(CDC*, MapWindowInterface*, int) override { return 0; }

  // Takes ownership of the landmark (the list is made on first need).
  void AddLandMark(LandMark* landmark);
  // Whether the list has been made yet.
  bool hasHitList() const { return created_; }

 private:
  CLMHitList& list();  // under the lock

  std::mutex lock_;
  bool created_ = false;
  CLMHitList* hits_ = nullptr;
};

}  // namespace search
