/*
 * Keeps landmarks in a hit list, paints their icons and reports which one lies under a window
 * point. Adding, drawing and hit testing each take the lock before they reach the list. Both walks
 * run from the last entry to the first, so the entry painted on top is also the one a click finds.
 */
#include "engine/landmark_layer.h"

#include <algorithm>
#include <new>

#include "platform/text.h"
#include "search/search_results.h"

namespace search {

LandmarkLayer::~LandmarkLayer() {
  if (hits_) hits_->Release();
}

std::string LandmarkLayer::Name() { return platform::utf8ToCp932("周辺検索結果"); }

// The caller must hold the lock, as the test and the creation are separate steps. A failed
// creation ends in bad_alloc, so the reference returned is valid.
CLMHitList& LandmarkLayer::list() {
  if (!hits_) {
    hits_ = CLMHitList::Create();
    if (!hits_) throw std::bad_alloc();
    created_ = true;
  }
  return *hits_;
}

void LandmarkLayer::AddLandMark(LandMark* landmark) {
  std::lock_guard guard(lock_);
  list().Add(landmark);
}

void LandmarkLayer::Draw(CDC* dc, MapWindowInterface* window, MapWindowInterface*,
                         basalis::UsersDataDeltaWindow*) {
  std::lock_guard guard(lock_);
  CLMHitList& hits = list();
  auto* lm = dynamic_cast<LMMapWindowInterface*>(window);
  // A null window ends here too, since the cast of a null pointer gives null.
  if (!lm) return;
  // With three entries the order is 2, 1, 0: where icons overlap, the earlier entry covers the
  // later one.
  for (int i = hits.GetCount(0) - 1; i >= 0; --i) {
    const LandMark* mark = hits.GetAt(std::size_t(i));
    const MapCoord position = mark->GetPosition();
    pictora::Point p;
    window->VPMapCoord2Point(&position, &p);
    pictora::Rect box;
    lm->DrawIcon(dc, &p, mark->GetIconNumber(), &box);
  }
}

MapObject::BOOL LandmarkLayer::Search(std::int32_t x, std::int32_t y, CDC*, MapWindowInterface* window,
                                      basalis::UsersDataDeltaWindow*, pictora::SearchResult& result) {
  std::lock_guard guard(lock_);
  CLMHitList& hits = list();
  if (hits.IsEmpty() || !window) return 0;
  const LandMark* found = nullptr;
  pictora::Rect foundBox;
  // From the last to the first, so that of several the one nearest the start wins.
  for (int i = hits.GetCount(0) - 1; i >= 0; --i) {
    const LandMark* mark = hits.GetAt(std::size_t(i));
    const MapCoord position = mark->GetPosition();
    pictora::Point p;
    window->MapCoord2Point(&position, &p);
    // The point's empty rectangle widened on every side; its right and bottom edges lie outside.
    const pictora::Rect box{p.x - kHitMargin, p.y - kHitMargin, p.x + kHitMargin, p.y + kHitMargin};
    // For a point at x = 100 the box runs from 88 to 112: x = 88 and x = 111 hit, x = 112 misses.
    if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) {
      found = mark;
      foundBox = box;
    }
  }
  if (!found) return 0;
  result.position = found->GetPosition();
  result.box = foundBox;
  result.layerName = Name();
  const std::string name = found->GetName();
  result.kind = kHitKind;
  // A longer name is cut to the array's size. The length must travel with it, as no terminator is
  // written.
  result.nameLength = static_cast<std::uint8_t>(std::min<std::size_t>(name.size(), result.name.size()));
  std::copy_n(name.begin(), result.nameLength, result.name.begin());
  result.type = kHitType;
  result.extraText = found->GetAddress() + "\n" + found->GetTel();
  result.number = static_cast<std::int32_t>(found->GetExtra());
  return 1;
}

}  // namespace search
