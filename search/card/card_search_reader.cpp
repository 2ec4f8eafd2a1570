/*
 * Turns the bytes of search files on the card into listing entries and into prefecture data for a
 * merge. A file is loaded whole into memory and read through a bounds-checked cursor, and bytes
 * that contradict each other end in a CardFileError. The listing walks the numbered folders, calls
 * one read function per file and catches that error, so a damaged file costs only itself.
 * InstSrchFileReader keeps the bytes it was given, checks header and table on construction, and
 * goes through a node block's records only when that prefecture is asked for.
 */
#include "card/card_search_reader.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "card/card_names.h"
#include "card/card_paths.h"
#include "disc/disc_index.h"
#include "platform/byte_cursor.h"
#include "platform/card_errors.h"
#include "platform/file_system.h"
#include "platform/system_error.h"

namespace cardsearch {
namespace {

// No search file comes near this; a larger one is not ours.
constexpr std::uint64_t kLargestCardFile = 64u << 20;

// The cursor's failure handler: a read outside the bytes ends in a CardFileError with this text.
// Only the pointer is kept, so the text must outlive the cursor, as string literals do.
struct DamagedCardFile {
  const char* what;
  [[noreturn]] void operator()() const { throw CardFileError(what); }
};
using CardCursor = platform::ByteCursor<DamagedCardFile>;

// The text ends at the first zero byte or, when there is none, at the end of the field, so a full
// 16-byte field gives 16 characters.
std::string textField(const CardCursor& bytes, std::size_t offset, std::size_t field) {
  const char* p = reinterpret_cast<const char*>(bytes.at(offset, field));
  return std::string(p, std::find(p, p + field, '\0'));
}

void expect(bool condition, const char* what) {
  if (!condition) throw CardFileError(what);
}

// The three header words that both files start with; the size word must be the file's size.
void checkHeaderWords(const CardCursor& bytes) {
  expect(bytes.u32(0) == 0 && bytes.u32(4) == 1, "not a search file");
  expect(bytes.u32(8) == bytes.size(), "size field differs from the file's size");
}

bool isNotThere(int errorNumber) { return errorNumber == ENOENT || errorNumber == ENOTDIR; }

// Stops at the first other character or after nine digits, so the value stays at or below
// 999999999 and cannot overflow an int. "12A" gives 12, and a text without leading digits gives 0.
int leadingNumber(const std::string& text) {
  int value = 0;
  for (std::size_t i = 0; i < text.size() && i < 9 && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Entries of a folder in the order of their numbers (shorter names first, then by bytes).
std::vector<platform::FolderEntry> listInNumberOrder(const std::filesystem::path& host) {
  std::vector<platform::FolderEntry> entries = platform::currentFileSystem()->list(host);
  std::sort(entries.begin(), entries.end(),
            [](const platform::FolderEntry& a, const platform::FolderEntry& b) {
              // Plain byte order would put "10" before "9"; comparing lengths first puts "9"
              // ahead.
              return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
            });
  return entries;
}

void assignName(AddrSrchFileInfo& info, const std::string& name) { info.prefecture = name; }
void assignName(InstSrchFileInfo& info, const std::string& name) { info.facilityName = name; }

// Walks "<root>\<kind>\<number folder>\<file>" and hands every candidate file to `read`.
template <class Info, class Read, class Name>
std::vector<Info> listSearchFiles(char drive, const char* kindFolder, Read read, Name nameOfFolder,
                                  std::vector<CardFileProblem>* problems) {
  std::vector<Info> out;
  const auto report = [problems](const std::string& path, const std::string& reason) {
    if (problems) problems->push_back({path, reason});
  };
  const std::string base = GetCardSearchRoot(drive, false) + kindFolder;
  const std::shared_ptr<platform::FileSystem> fs = platform::currentFileSystem();
  // A card without this folder holds no such files: the list is empty and nothing is reported.
  if (fs->status(hostPath(base)).kind != platform::EntryKind::kFolder) return out;
  for (const platform::FolderEntry& folder : listInNumberOrder(hostPath(base))) {
    if (folder.kind != platform::EntryKind::kFolder || !isSearchDataName(folder.name)) continue;
    const std::string folderPath = base + "\\" + folder.name;
    const std::string name = nameOfFolder(folder.name);
    if (name.empty()) {
      report(folderPath, "folder name is no folder number");
      continue;
    }
    for (const platform::FolderEntry& file : listInNumberOrder(hostPath(folderPath))) {
      if (!isSearchDataName(file.name)) continue;
      const std::string path = folderPath + "\\" + file.name;
      if (file.kind == platform::EntryKind::kFolder) {
        report(path, "a folder where a search file belongs");
        continue;
      }
      try {
        Info info = read(path);
        info.folderNumber = leadingNumber(folder.name);
        assignName(info, name);
        out.push_back(std::move(info));
      } catch (const CardFileError& error) {
        report(path, error.what());
      } catch (const platform::SystemError& error) {
        // Gone since the folder was listed: nothing to list. A card that fails to read fails the
        // listing, whose files are then unknown.
        if (!isNotThere(error.errorNumber())) throw;
      }
    }
  }
  return out;
}

void checkNodeBlockHeader(const CardCursor& bytes, std::size_t offset) {
  expect(offset >= kInstSrchDataOffset && bytes.at(offset, kSrchNodeBlockHeaderSize),
         "node block offset out of the file");
}

}  // namespace

std::uint32_t cardReadFailureCode(int errorNumber) {
  return platform::isCardGoneError(errorNumber) ? 1022 : 1021;
}

std::vector<std::uint8_t> readCardFile(const std::string& path) {
  const std::unique_ptr<platform::ReadableFile> file =
      platform::currentFileSystem()->openForRead(hostPath(path));
  const std::uint64_t size = file->size();
  expect(size <= kLargestCardFile, "file too large");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t n = file->read(bytes.data() + done, bytes.size() - done);
    if (n == 0) break;
    done += n;
  }
  // A file that ended early gets no zero padding: its shorter length no longer matches the
  // header's size word, and checkHeaderWords refuses it.
  bytes.resize(done);
  return bytes;
}

AddrSrchFileInfo ReadAddrSrchFileInfo(const std::string& path) {
  const std::vector<std::uint8_t> data = readCardFile(path);
  const CardCursor bytes(data, DamagedCardFile{"shorter than its header"});
  // Must come first: it proves that the file has room for both headers, so the subtraction in the
  // node size check below cannot wrap around.
  bytes.at(0, kAddrSrchHeaderSize + kSrchNodeBlockHeaderSize);
  checkHeaderWords(bytes);
  expect(bytes.u32(64) == kAddrSrchHeaderSize, "node block offset is not 324");
  const std::uint32_t nodeSize = bytes.u32(60);
  expect(nodeSize >= kSrchNodeBlockHeaderSize && nodeSize <= data.size() - kAddrSrchHeaderSize,
         "node block size out of the file");

  AddrSrchFileInfo info;
  // The fields lie back to back: title in bytes 12 to 43, date 44 to 59, node block size at 60,
  // its offset at 64, and the city from 68 to 323, just before the node block at 324.
  info.city = textField(bytes, 68, 256);
  info.discTitle = textField(bytes, 12, 32);
  // For a title of blanks only, find_last_not_of returns npos, and npos + 1 is 0, so the whole
  // text is erased.
  info.discTitle.erase(info.discTitle.find_last_not_of(' ') + 1);
  info.dataDate = ParseDataDate(textField(bytes, 44, 16));
  info.state = kSrchFileOnCard;
  info.path = path;
  info.size = bytes.u32(8);
  return info;
}

InstSrchFileInfo ReadInstSrchFileInfo(const std::string& path) {
  std::vector<std::uint8_t> data = readCardFile(path);
  InstSrchFileInfo info;
  {
    const CardCursor bytes(data, DamagedCardFile{"shorter than its header"});
    // Bytes 16 to 271, ending where the prefecture table starts at 272. Taken now, since the bytes
    // are moved into the reader below.
    info.category = textField(bytes, 16, 256);
    info.size = static_cast<std::uint32_t>(data.size());
  }
  // Built only for its checks, which throw CardFileError. The header words are among them, so the
  // size taken above is then known to equal the header's.
  InstSrchFileReader checked(std::move(data));  // the table must hold together too
  info.state = kSrchFileOnCard;
  info.path = path;
  return info;
}

std::vector<AddrSrchFileInfo> ListAddrSrchFiles(char drive, std::vector<CardFileProblem>* problems) {
  return listSearchFiles<AddrSrchFileInfo>(drive, "\\ADDRSRCH", ReadAddrSrchFileInfo,
                                           FolderNumberToPrefecture, problems);
}

std::vector<InstSrchFileInfo> ListInstSrchFiles(char drive, std::vector<CardFileProblem>* problems) {
  // Here the folder gives the facility name, while the category comes from the file's own header.
  return listSearchFiles<InstSrchFileInfo>(drive, "\\INSTSRCH", ReadInstSrchFileInfo, FolderNumberToCategory,
                                           problems);
}

std::time_t ParseDataDate(const std::string& text) {
  if (text.empty()) return std::time(nullptr);
  // For "01/04/05" the slashes are at 2 and 5, giving year 1, month 4 and day 5, so 5 April 2001.
  // A missing part counts as 0, which mktime carries backwards: "99" alone becomes 30 November
  // 1998.
  const auto first = text.find('/');
  const auto second = first == std::string::npos ? std::string::npos : text.find('/', first + 1);
  const int year = leadingNumber(text.substr(0, first));
  const int month =
      first == std::string::npos ? 0 : leadingNumber(text.substr(first + 1, second - first - 1));
  const int day = second == std::string::npos ? 0 : leadingNumber(text.substr(second + 1));
  std::tm date{};
  date.tm_year = (year < 90 ? year + 2000 : year + 1900) - 1900;
  date.tm_mon = month - 1;
  date.tm_mday = day;
  date.tm_isdst = -1;
  return std::mktime(&date);
}

InstSrchFileReader::InstSrchFileReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
  const CardCursor file(bytes_, DamagedCardFile{"shorter than its prefecture table"});
  file.at(0, kInstSrchDataOffset);
  checkHeaderWords(file);
  expect(file.u32(12) == kInstSrchTableOffset, "prefecture table offset is not 272");
  for (std::size_t i = 0; i < kPrefectureCount; ++i) {
    const std::size_t at = kInstSrchTableOffset + i * kInstSrchPrefEntrySize;
    InstPrefEntry e;
    e.nodeBlockOffset = file.u32(at);
    e.dataSize = file.u32(at + 4);
    e.title = textField(file, at + 8, 32);
    e.dataDate = textField(file, at + 40, 16);
    // Offset 0 marks a prefecture without data. For the others only the place of the node block
    // header is checked here; the records wait for readPrefecture.
    if (e.nodeBlockOffset != 0) checkNodeBlockHeader(file, e.nodeBlockOffset);
    entries_.push_back(std::move(e));
  }
}

// Works in two passes: first the records of the node block, then the facility entries they point
// at. `block` is replaced, while the entries are appended to whatever `facilities` holds. A
// prefecture without data has offset 0 and is refused with CardFileError, so look at entry()
// first.
void InstSrchFileReader::readPrefecture(int prefecture, SrchNodeBlock& block,
                                        std::vector<InstFacility>& facilities) const {
  const InstPrefEntry& e = entry(prefecture);
  CardCursor file(bytes_, DamagedCardFile{"node block runs past the file"});
  checkNodeBlockHeader(file, e.nodeBlockOffset);
  file.seek(e.nodeBlockOffset);
  block = SrchNodeBlock{};
  block.longitude = file.i32();
  block.latitude = file.i32();
  block.count = file.u32();
  block.attribute = file.u8();
  file.skip(1);
  block.displaySize = file.u8();
  block.compareSize = file.u8();
  // Refuses a count that the remaining bytes cannot hold before any record is stored. A facility
  // record has 4 + 4 + 2 bytes plus its two keys, so it is 10 bytes long when both key sizes are
  // 0; a position record has 12.
  file.expect(block.count, 10);  // no record is shorter than 10 bytes
  for (std::uint32_t i = 0; i < block.count; ++i) {
    SrchCellRecord r;
    // The attribute byte 8 bytes in tells the form before anything is read.
    r.attribute = file.u8(file.position() + 8);
    if (r.isPosition()) {
      r.longitude = file.i32();
      r.latitude = file.i32();
      file.skip(2);
      r.nextDisplaySize = file.u8();
      r.nextCompareSize = file.u8();
    } else {
      r.target = file.u32();
      r.number = file.u32();
      file.skip(2);
      r.compareSize = block.compareSize;
      r.displaySize = block.displaySize;
      r.compareKey = textField(file, file.position(), r.compareSize);
      file.skip(r.compareSize);
      r.displayKey = textField(file, file.position(), r.displaySize);
      file.skip(r.displaySize);
    }
    block.records.push_back(std::move(r));
  }
  for (const SrchCellRecord& r : block.records) {
    if (r.isPosition()) continue;
    expect(r.target >= kInstSrchDataOffset, "facility entry offset inside the header");
    // `number` is the entry's length in bytes: at least one byte must be left for the text after
    // the fixed part.
    expect(r.number > kInstFacilityFixedSize && r.number <= kInstFacilityFixedSize + kInstFacilityTextMax + 1,
           "facility entry size out of range");
    // A cursor over this entry alone, so a text without a zero byte ends with the entry instead of
    // running into the next.
    CardCursor entry = file.sub(r.target, r.number);
    InstFacility f;
    f.longitude = entry.i32();
    f.latitude = entry.i32();
    f.attribute = entry.u8();
    entry.skip(1);
    f.categoryCode = entry.u16();
    f.telephone = textField(entry, entry.position(), kInstTelephoneSize);
    entry.skip(kInstTelephoneSize);
    f.text = textField(entry, entry.position(), entry.remaining());
    facilities.push_back(std::move(f));
  }
}

bool IsInstSrchFileOutdated(const std::string& path, const std::vector<std::string>& discPrefectures,
                            const std::string& discDate) {
  std::optional<InstSrchFileReader> card;
  try {
    card.emplace(InstSrchFileReader::load(path));
  } catch (const CardFileError&) {
    return true;
  } catch (const platform::SystemError&) {
    return true;  // not compared: the export meets the card's failure, or finds no file to merge
  }
  const std::time_t discEdition = ParseDataDate(discDate);
  for (const std::string& name : discPrefectures) {
    const auto& names = prefectureNames();
    const auto found = std::find(names.begin(), names.end(), name);
    // A name outside the known prefectures has no table entry to compare, so it decides nothing.
    if (found == names.end()) continue;
    const InstPrefEntry& e = card->entry(static_cast<int>(found - names.begin()));
    if (e.nodeBlockOffset == 0) return true;
    // Dates, not their texts: "01/04/05" is a later edition than "99/12/31".
    if (discEdition > ParseDataDate(e.dataDate)) return true;
  }
  return false;
}

}  // namespace cardsearch
