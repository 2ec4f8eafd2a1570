/*
 * Opens a disc by loading in turn the label, the display attribute section and the sheet table the
 * label points at, then serves sheet blocks and label texts. open closes the previous disc,
 * attaches both caches to the new reader and the heap, and takes ownership of the reader as its
 * last step. The caches are released before the reader they are attached to can go.
 */
#include "disc/disc_context.h"

#include "disc/byte_order.h"
#include "disc/label_texts.h"

namespace tilewright {

namespace {

namespace label {
constexpr std::size_t kMajorVersion = 14, kMinorVersion = 15;
constexpr std::size_t kMapName = 342, kMapNameBytes = 128;
constexpr std::size_t kFirstDate = 790, kSecondDate = 806, kDateBytes = 16;
constexpr std::size_t kSheetTable = 864, kSheetTableBytes = 930;
constexpr std::size_t kDpat2 = 943, kDpat2Bytes = 948;
}  // namespace label

// The label's big-endian numbers, turned once in the copy.
constexpr std::size_t kLabelU32[] = {869, 920, 930, 939, 971, 975, 979, 983};
// An offset must stand in these lists once only, as a second swap would undo the first. Three-byte
// addresses are not listed: DiscAddress takes them byte by byte.
constexpr std::size_t kLabelU16[] = {878, 885, 897, 904, 906, 913, 926, 937, 948, 955, 962, 969};

}  // namespace

DiscContext::DiscContext() { blocks_.setUnitCache(&units_); }

DiscContext::~DiscContext() { close(); }

void DiscContext::releaseCaches() noexcept {
  // Blocks first: each takes its units out of the unit cache as it goes.
  blocks_.attach(nullptr, nullptr);
  units_.attach(nullptr, nullptr);
}

bool DiscContext::open(std::unique_ptr<DiscReader>& reader, std::uint32_t budget) {
  // This comes before the null test, so a call with an empty reader still closes the open disc.
  close();
  if (!reader) return false;
  DiscReader& disc = *reader;
  // The heap starts with a budget of 0, so the budget is set before the caches are put to use.
  heap_.setBudget(budget);
  units_.attach(&disc, &heap_);
  blocks_.attach(&disc, &heap_);
  auto fail = [&] {
    releaseCaches();
    management_.clear();
    sheets_.clear();
    return false;
  };
  try {
    disc.readAt(label_.data(), DiscAddress::label(), kLabelBytes);
    for (std::size_t at : kLabelU32) toNative32(label_.data() + at);
    for (std::size_t at : kLabelU16) toNative16(label_.data() + at);

    const DiscAddress dpat2 = DiscAddress::from(label_.data() + label::kDpat2);
    if (label_[label::kMajorVersion] != 2 || label_[label::kMinorVersion] != 2 || dpat2.isNone())
      return fail();
    management_.load(disc, {dpat2, 0, loadU16(label_.data() + label::kDpat2Bytes)});

    const DiscAddress table = DiscAddress::from(label_.data() + label::kSheetTable);
    if (table.isNone()) return fail();
    sheets_.load(disc, {table, 0, loadU32(label_.data() + label::kSheetTableBytes)});
  } catch (...) {
    // The false that fail returns is dropped here; the call is for its clean-up, and the caller
    // gets the exception.
    fail();
    throw;
  }
  // The move changes the owner, not the reader's place in memory, so the caches' pointer to it
  // still holds.
  reader_ = std::move(reader);
  return true;
}

void DiscContext::close() {
  releaseCaches();
  management_.clear();
  sheets_.clear();
  reader_.reset();
}

SheetBlockHandle DiscContext::sheetBlock(std::uint16_t index) {
  const DiscSheet* s = sheets_.sheet(index);
  if (!s || !s->hasData() || !reader_) return {};
  return blocks_.get(*s);
}

std::string DiscContext::mapName() const {
  return trimmedLabelText({label_.data() + label::kMapName, label::kMapNameBytes});
}

std::string DiscContext::firstDate() const {
  return normalisedDate({label_.data() + label::kFirstDate, label::kDateBytes});
}

std::string DiscContext::secondDate() const {
  return normalisedDate({label_.data() + label::kSecondDate, label::kDateBytes});
}

}  // namespace tilewright
