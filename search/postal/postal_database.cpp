/*
 * Keeps byte offsets into the postal data file: the section headers of each prefecture's cities,
 * and the places where lines with a given two-digit code prefix begin. Build takes these tables
 * from a saved index when that index matches the data file, and otherwise scans the data file line
 * by line. The destructor writes the index back, so a later run can skip the scan. Configure has
 * to come before Build, which does nothing without the paths. The index is tied to its data file
 * by modification time, length and name, because offsets mean nothing in another file.
 */
#include "postal/postal_database.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <limits>

#include "platform/file_descriptor.h"
#include "postal/postal_archive.h"
#include "postal/postal_file_info.h"
#include "postal/postal_lines.h"
#include "postal/postal_text.h"

namespace {

// Far beyond any real index; a larger file is not one of ours and is not read into memory.
constexpr off_t kMaxIndexSize = off_t{256} * 1024 * 1024;

using Fd = platform::FileDescriptor;

bool readWhole(int fd, std::string& bytes) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxIndexSize) return false;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // End of file before the size fstat gave means that the file shrank meanwhile, and the read
    // fails.
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// LoadIndex reads these four values back in this order, the low half of the time first, so the two
// must change together.
void writeIdentity(postal::ArchiveWriter& archive, const postal::DataFileIdentity& identity) {
  archive.writeUint32(static_cast<std::uint32_t>(identity.lastWriteTime & 0xFFFFFFFFu));
  archive.writeUint32(static_cast<std::uint32_t>(identity.lastWriteTime >> 32));
  archive.writeUint32(static_cast<std::uint32_t>(identity.length));
  archive.writeString(identity.name);
}

}  // namespace

PostalDatabase& PostalDatabase::GetSoleInstance() {
  static PostalDatabase database;
  return database;
}

PostalDatabase::~PostalDatabase() {
  if (!configured_ || !IsFilled()) return;
  // An exception that left a destructor would end the program, so a failed save is only reported.
  try {
    if (!SaveIndex(indexPath_, dataPath_)) {
      std::fprintf(stderr, "Search: the postal index %s could not be written\n", indexPath_.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Search: the postal index %s could not be written: %s\n", indexPath_.c_str(),
                 e.what());
  }
}

void PostalDatabase::Configure(const std::string& indexPath, const std::string& dataPath) {
  indexPath_ = indexPath;
  dataPath_ = dataPath;
  configured_ = true;
}

// One prefecture without a city makes the whole database unfilled, which keeps a partial scan from
// being saved as an index.
bool PostalDatabase::IsFilled() const noexcept {
  for (const PrefectureEntry& prefecture : prefectures_) {
    if (prefecture.cities.empty()) return false;
  }
  return true;
}

void PostalDatabase::clearTables() {
  prefectures_.fill(PrefectureEntry());
  for (auto& run : postalRuns_) run.clear();
  sourceKnown_ = false;
}

void PostalDatabase::rememberSource(std::uint64_t lastWriteTime, std::uint64_t length) {
  sourceKnown_ = true;
  sourceTime_ = lastWriteTime;
  sourceLength_ = length;
}

// Returns 1 only when the data file cannot be opened for the scan. Having no paths configured
// gives 0, as success does.
int PostalDatabase::Build() {
  if (!configured_) return 0;
  if (LoadIndex(indexPath_, dataPath_)) return 0;
  return scan();
}

// Appends to the tables without emptying them. Build relies on LoadIndex, which has cleared them
// whenever it returns false.
int PostalDatabase::scan() {
  postal::LineReader reader(dataPath_);
  if (!reader.isOpen()) return 1;
  // Taken from the descriptor being scanned, so that it describes the file the offsets come from;
  // SaveIndex compares it later.
  if (const auto identity = postal::dataFileIdentity(reader.fd(), dataPath_)) {
    rememberSource(identity->lastWriteTime, identity->length);
  }
  // Neither start value matches real data: 00 is refused as a prefecture number and XX is no pair
  // of digits, so the first header and the first code each count as a change.
  std::string currentPrefecture = "00";
  std::string currentPrefix = "XX";
  postal::Line line;
  while (reader.next(line)) {
    // Offsets are 32-bit in the index; a section beyond them cannot be recorded.
    if (line.offset > std::numeric_limits<std::uint32_t>::max()) break;
    const auto offset = static_cast<std::uint32_t>(line.offset);
    if (!line.text.empty() && line.text[0] == '*') {
      const auto fields = postal::splitFields(line.text);
      if (fields.size() < 6) continue;
      const int number = postal::twoDigitValue(fields[1]);
      // A prefecture number outside 01-47 names no entry; such a section is left out.
      if (number < 1 || number > kPrefectureCount) continue;
      PrefectureEntry& prefecture = prefectures_[static_cast<std::size_t>(number - 1)];
      // The name, second text and first offset are set where the prefecture changes; the headers
      // after it only add cities. For number 13, the entry is prefectures_[12].
      if (fields[1].substr(0, 2) != currentPrefecture) {
        currentPrefecture = std::string(fields[1].substr(0, 2));
        prefecture.name = std::string(fields[4]);
        prefecture.secondText = std::string(fields[2]);
        prefecture.firstHeaderOffset = offset;
      }
      prefecture.cities.emplace_back(prefecture.name, prefecture.secondText, std::string(fields[5]),
                                     std::string(fields[3]));
      // Pushed together with the city, so that a city and its header offset share one index.
      prefecture.headerOffsets.push_back(offset);
    } else {
      const std::string_view text(line.text);
      const std::string_view oldCode = text.substr(0, text.find(','));
      const std::string_view prefix = oldCode.substr(0, 2);
      // An offset is recorded only where the prefix changes. Codes 060, 064, 100 and 060 in a row
      // give run 06 the offsets of the first and last lines, and run 10 that of the third. A
      // header line in between does not end a run.
      if (prefix != currentPrefix) {
        currentPrefix = std::string(prefix);
        const int run = postal::twoDigitValue(prefix);
        if (run >= 0) postalRuns_[static_cast<std::size_t>(run)].push_back(offset);
      }
    }
  }
  return 0;
}

bool PostalDatabase::LoadIndex(const std::string& indexPath, const std::string& dataPath) {
  // Cleared before anything can fail, so a refused index leaves an empty database and not the
  // previous tables.
  clearTables();
  try {
    Fd index(::open(indexPath.c_str(), O_RDONLY | O_CLOEXEC));
    std::string bytes;
    if (index.get() < 0 || !readWhole(index.get(), bytes)) return false;
    postal::ArchiveReader archive(bytes);
    const std::uint32_t timeLow = archive.readUint32();
    const std::uint32_t timeHigh = archive.readUint32();
    const std::uint32_t length = archive.readUint32();
    const std::string name = archive.readString();

    Fd data(::open(dataPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (data.get() < 0) return false;
    const auto identity = postal::dataFileIdentity(data.get(), dataPath);
    // A different time, length or name means that the offsets may point into other contents, so
    // the index is refused and Build scans instead.
    if (!identity || identity->lastWriteTime != ((std::uint64_t{timeHigh} << 32) | timeLow) ||
        identity->length != length || identity->name != name) {
      return false;
    }

    // Read into locals and moved to the members only once everything has parsed, so an index
    // damaged half way through never shows in the tables.
    std::array<std::vector<std::uint32_t>, kPostalRunCount> runs;
    for (auto& run : runs) {
      // Each offset takes 4 bytes, so a damaged count is refused before reserve() could ask for a
      // huge block.
      const std::uint32_t count = archive.readCount(4);
      run.reserve(count);
      for (std::uint32_t i = 0; i < count; ++i) run.push_back(archive.readUint32());
    }
    std::array<PrefectureEntry, kPrefectureCount> prefectures;
    for (PrefectureEntry& prefecture : prefectures) {
      prefecture.Serialize(archive);
      // The lookups take a city's header offset by the city's index: the two must pair up.
      if (prefecture.headerOffsets.size() != prefecture.cities.size())
        throw postal::ArchiveError("unpaired cities");
    }
    postalRuns_ = std::move(runs);
    prefectures_ = std::move(prefectures);
    rememberSource(identity->lastWriteTime, identity->length);
    return true;
  } catch (const postal::ArchiveError&) {
    clearTables();
    return false;
  }
}

bool PostalDatabase::SaveIndex(const std::string& indexPath, const std::string& dataPath) const {
  if (!IsFilled()) return false;
  Fd data(::open(dataPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (data.get() < 0) return false;
  const auto identity = postal::dataFileIdentity(data.get(), dataPath);
  if (!identity) return false;
  // If the data file has changed since the tables were made, saving would pair old offsets with
  // the new file's identity, and the next LoadIndex would accept them.
  if (sourceKnown_ && (identity->lastWriteTime != sourceTime_ || identity->length != sourceLength_))
    return false;

  postal::ArchiveWriter archive;
  writeIdentity(archive, *identity);
  for (const auto& run : postalRuns_) {
    archive.writeUint32(static_cast<std::uint32_t>(run.size()));
    for (std::uint32_t offset : run) archive.writeUint32(offset);
  }
  for (const PrefectureEntry& prefecture : prefectures_) prefecture.Serialize(archive);

  // Written beside the index and renamed over it, so that a crash or a full disk leaves the old
  // index or the new one, never a part of one.
  std::string temporary = indexPath + ".XXXXXX";
  // The temporary file lies in the index's own directory, since rename cannot cross file systems.
  Fd out(::mkstemp(temporary.data()));
  if (out.get() < 0) return false;
  const std::string& bytes = archive.bytes();
  std::size_t done = 0;
  bool written = true;
  while (written && done < bytes.size()) {
    const ssize_t put = ::write(out.get(), bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    written = put > 0;
    if (written) done += static_cast<std::size_t>(put);
  }
  // mkstemp creates the file for its owner alone, so the mode is widened for other readers. The
  // fsync comes before the rename so that the index's name does not come to stand for contents not
  // yet on the disk.
  written = written && ::fchmod(out.get(), 0644) == 0 && ::fsync(out.get()) == 0;
  if (!written || ::rename(temporary.c_str(), indexPath.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}
