/*
 * Serialises the address and facility records into one byte vector and writes it to the card as a
 * whole. Each WriteOut passes the result of its class's encode to writeCardFile. The size methods
 * repeat the layout arithmetic of the put helpers, so a change to one needs the same change in the
 * other. Offsets and fileSize are written as held and must be set before encoding.
 */
#include "card/card_search_file.h"

#include "card/card_bytes.h"
#include "card/card_paths.h"
#include "platform/card_errors.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "platform/system_error.h"
#include "search/terrava_srch_exception.h"

namespace cardsearch {
namespace {

// A position record takes 4 + 4 + 4 single bytes = 12. A key record takes 10 bytes plus both key
// fields: with compareSize 8 and displaySize 20 it is 38 bytes, as SrchCellRecord::size() reports.
void putRecord(CardBytes& out, const SrchCellRecord& r) {
  if (r.isPosition()) {
    out.i32(r.longitude);
    out.i32(r.latitude);
    out.u8(r.attribute);
    out.u8(0);
    out.u8(r.nextDisplaySize);
    out.u8(r.nextCompareSize);
    return;
  }
  out.u32(r.target);
  out.u32(r.number);
  out.u8(r.attribute);
  out.u8(0);
  // The declared sizes, not the string lengths, decide the width, so a short key is filled with
  // NULs and a long one cut, and the next record still starts where expected.
  out.padded(r.compareKey, r.compareSize);
  out.padded(r.displayKey, r.displaySize);
}

void putNodeBlock(CardBytes& out, const SrchNodeBlock& block) {
  out.i32(block.longitude);
  out.i32(block.latitude);
  out.u32(static_cast<std::uint32_t>(block.records.size()));
  out.u8(block.attribute);
  out.u8(0);
  out.u8(block.displaySize);
  out.u8(block.compareSize);
  for (const SrchCellRecord& r : block.records) putRecord(out, r);
}

void putFacility(CardBytes& out, const InstFacility& f) {
  out.i32(f.longitude);
  out.i32(f.latitude);
  out.u8(f.attribute);
  out.u8(0);
  out.u16(f.categoryCode);
  out.padded(f.telephone, kInstTelephoneSize);
  // The text has no fixed field: "ABC" takes 4 bytes with its NUL, and an empty text takes 1.
  const std::string text = f.text.substr(0, kInstFacilityTextMax);
  out.padded(text, text.size() + 1);
}

}  // namespace

void writeCardFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                   platform::ReplacingFileBatch* batch) {
  // A write cut off by a pulled card or a crash leaves the name with what it held before: the
  // handheld never meets half a search file, and a file being replaced keeps its data until the
  // new one is whole.
  try {
    // Opening, writing and committing all stay inside the try, so a failure at whichever step is
    // turned into one of the three codes below.
    platform::ReplacingFile file =
        batch ? platform::ReplacingFile(platform::currentFileSystem(), hostPath(path), *batch)
              : platform::ReplacingFile(platform::currentFileSystem(), hostPath(path));
    file.write(bytes.data(), bytes.size());
    file.commit();
  } catch (const platform::SystemError& error) {
    if (platform::isWriteProtectionError(error.errorNumber())) throw TerravaSrchException(1019, "WriteOut");
    if (platform::isCardGoneError(error.errorNumber())) throw TerravaSrchException(1022, "WriteOut");
    throw TerravaSrchException(1021, "WriteOut");
  }
}

}  // namespace cardsearch

// Sums record by record because the forms differ: one position record and one 38-byte key record
// give 16 + 12 + 38 = 66.
std::uint32_t SrchNodeBlock::size() const {
  std::uint32_t total = kSrchNodeBlockHeaderSize;
  for (const SrchCellRecord& r : records) total += r.size();
  return total;
}

std::uint32_t groupSize(const SrchGroup& group) {
  std::uint32_t total = 0;
  for (const SrchCellRecord& r : group) total += r.size();
  return total;
}

// Applies the same cut as putFacility: a 300-byte text counts as 26 + 255 + 1 = 282 bytes.
std::uint32_t InstFacility::size() const {
  const std::size_t length = text.size() < kInstFacilityTextMax ? text.size() : kInstFacilityTextMax;
  return kInstFacilityFixedSize + static_cast<std::uint32_t>(length) + 1;
}

std::vector<std::uint8_t> AddrSrchFile::encode() {
  // Must come before the header is written, since the field goes out ahead of the block it
  // measures; storing it is why this encode is not const.
  nodeBlockSize = city.size();
  cardsearch::CardBytes out;
  out.u32(header0);
  out.u32(header1);
  out.u32(fileSize);
  out.terminated(discTitle, 32);
  out.terminated(dataDate, 16);
  out.u32(nodeBlockSize);
  out.u32(headerSize);
  out.terminated(cityName, 256);
  cardsearch::putNodeBlock(out, city);
  for (const SrchGroup& group : groups) {
    for (const SrchCellRecord& r : group) cardsearch::putRecord(out, r);
  }
  // Each entry is 4 + 4 + 1 = 9 bytes, with no padding between entries.
  for (const SrchPosition& p : positions) {
    out.i32(p.longitude);
    out.i32(p.latitude);
    out.u8(p.byte);
  }
  return out.take();
}

void AddrSrchFile::WriteOut(const std::string& path) { cardsearch::writeCardFile(path, encode()); }

void AddrSrchFile::WriteOut(const std::string& path, platform::ReplacingFileBatch& batch) {
  cardsearch::writeCardFile(path, encode(), &batch);
}

std::vector<std::uint8_t> InstSrchFile::encode() const {
  cardsearch::CardBytes out;
  out.u32(header0);
  out.u32(header1);
  out.u32(fileSize);
  out.u32(tableOffset);
  out.terminated(categoryName, 256);
  // The table length is fixed: with 3 prefectures held, 44 empty entries follow, and entries past
  // the 47th are not written.
  for (std::size_t i = 0; i < 47; ++i) {
    const InstPrefEntry empty;
    const InstPrefEntry& e = i < prefectures.size() ? prefectures[i] : empty;
    out.u32(e.nodeBlockOffset);
    out.u32(e.dataSize);
    out.terminated(e.title, 32);
    out.terminated(e.dataDate, 16);
  }
  for (const SrchNodeBlock& block : nodeBlocks) cardsearch::putNodeBlock(out, block);
  for (const InstFacility& f : facilities) cardsearch::putFacility(out, f);
  return out.take();
}

void InstSrchFile::WriteOut(const std::string& path) const { cardsearch::writeCardFile(path, encode()); }

void InstSrchFile::WriteOut(const std::string& path, platform::ReplacingFileBatch& batch) const {
  cardsearch::writeCardFile(path, encode(), &batch);
}
