/*
 * Holds the landmarks found by a search and builds a labelled text for each on request. The list
 * owns what is added to it and deletes it when released. Texts are looked up by landmark id: a
 * SimpleLandMark caches its own text, while other kinds share one buffer in the list.
 */
#include "search/search_results.h"

#include <new>
#include <utility>

#include "platform/text.h"

namespace {

std::string buildInfoText(const LandMark& mark) {
  std::string text;
  // The labels in the landmarks' own code page.
  static const std::string nameLabel = platform::utf8ToCp932("名称=");
  static const std::string addressLabel = platform::utf8ToCp932("住所=");
  static const std::string telLabel = "TEL=";
  // Each label is paired with its value, and empty values are left out: a landmark with only a
  // telephone number 03 gives "TEL=03;".
  const std::pair<const std::string*, std::string> parts[] = {
      {&nameLabel, mark.GetName()}, {&addressLabel, mark.GetAddress()}, {&telLabel, mark.GetTel()}};
  for (const auto& [label, value] : parts) {
    if (value.empty()) continue;
    text += *label;
    text += value;
    text += ';';
  }
  return text;
}

class HitList final : public CLMHitList {
 public:
  HitList() = default;
  ~HitList() override = default;
};

}  // namespace

SimpleLandMark::SimpleLandMark(std::uint32_t id, MapCoord position, std::string name, std::string address,
                               std::string tel, std::uint16_t icon, std::uint32_t extra, std::uint32_t extra2)
    : id_(id),
      position_(position),
      name_(std::move(name)),
      address_(std::move(address)),
      tel_(std::move(tel)),
      icon_(icon),
      extra_(extra),
      extra2_(extra2) {}

const std::string& SimpleLandMark::InfoText() {
  // An empty cache means not built yet, so a landmark without name, address and telephone number
  // is built again on each call and still gives an empty text.
  if (info_.empty()) info_ = buildInfoText(*this);
  return info_;
}

// Gives null when memory runs out instead of throwing.
CLMHitList* CLMHitList::Create() { return new (std::nothrow) HitList(); }

CLMHitList::~CLMHitList() {
  for (LandMark* mark : items_) delete mark;
}

// Takes ownership: the landmark must come from `new` and be added once, as the destructor deletes
// each entry.
void CLMHitList::Add(LandMark* landmark) {
  if (landmark) items_.push_back(landmark);
}

// The list must not be used after this call.
void CLMHitList::Release() { delete this; }

int CLMHitList::GetCount(std::uint32_t) const { return static_cast<int>(items_.size()); }
int CLMHitList::GetCount2(std::uint32_t) const { return static_cast<int>(items_.size()); }

const char* CLMHitList::FindHitText(std::uint32_t id) {
  for (LandMark* mark : items_) {
    // With duplicate ids the landmark added first wins.
    if (mark->GetID() != id) continue;
    if (auto* own = dynamic_cast<SimpleLandMark*>(mark)) return own->InfoText().c_str();
    // A landmark of another kind keeps no text: the list keeps the one built last.
    foreignText_ = buildInfoText(*mark);
    // This pointer holds only until the next lookup of such a landmark rebuilds the buffer.
    return foreignText_.c_str();
  }
  return nullptr;
}

void CLMHitList::GetHitText(std::string& out, std::uint32_t id) {
  const char* text = FindHitText(id);
  // An unknown id gives an empty string here, where FindHitText gives null.
  out = text ? text : "";
}
