/*
 * Keeps the creator-to-folder records in memory and mirrors them in numbered profile rows.
 * Construction either loads the stored rows or writes the defaults. After that, lookups work on
 * the memory copy, while Append and Remove change it and then rewrite the rows and their count.
 * Looking up an unknown ID can itself add a record through the registration prompt. ForEach reads
 * the profile again before it hands out records.
 */
#include "assoc_table.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "platform/system_error.h"
#include "platform/win_ini.h"

namespace stowell {
namespace {

constexpr const char* kSection = "Stowell";
constexpr std::size_t kRowBuffer = 512;  // rows are read into a buffer of this many characters
constexpr int kResetRows = 500;

std::string rowKey(std::size_t index) { return "clist" + std::to_string(index); }

// The table stays usable in memory when WIN.INI cannot be read or written (a read-only or full
// configuration folder); the failure is reported on the error stream and the program goes on.
std::string readProfile(const std::string& key) {
  try {
    return platform::getProfileString(kSection, key);
  } catch (const platform::SystemError& e) {
    std::cerr << "Stowell: " << e.what() << '\n';
    return {};
  }
}

// The result tells Reset whether the rows can be read back. Save ignores it, so after a failed
// write the change lives in memory only.
bool writeProfile(const std::function<void(platform::IniDocument&)>& edit) {
  try {
    platform::editProfile(edit);
    return true;
  } catch (const platform::SystemError& e) {
    std::cerr << "Stowell: " << e.what() << '\n';
    return false;
  }
}

// Cuts `text` to fit a field of `size` bytes with its NUL, never inside a UTF-8 sequence.
std::string fitField(std::string_view text, std::size_t size) {
  if (text.size() < size) return std::string(text);
  // The text is at least `size` bytes long here, so text[n] exists; `size` must be at least 1.
  // With size 16, 14 ASCII letters and a three-byte character make 17 bytes: n starts at 15, a
  // continuation byte, and stops at 14, the lead byte, so just the letters are kept.
  std::size_t n = size - 1;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n));
}

// A row's field may not hold the characters that delimit rows and fields in the profile.
std::string cleanField(std::string_view text) {
  std::string out(text);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '%' || c == '\n' || c == '\r'; }, '_');
  return out;
}

}  // namespace

CAssocTable::CAssocTable() {
  // A stored count of "0" is not empty text, so a table the user has emptied loads as empty and
  // does not get the defaults back.
  if (!readProfile("cnum").empty()) {
    Load();
  } else {
    Reset();
  }
}

const std::vector<AssocRecord>& CAssocTable::defaultRecords() {
  static const std::vector<AssocRecord> rows = {
      {"VdPl", "\\PALM\\PROGRAMS\\VIDPLAY", "ビデオプレーヤー"},
      {"PcVw", "\\PALM\\PROGRAMS\\PICVIEW", "ピクチャービューア"},
      {"WbSf", "\\PALM\\PROGRAMS\\WEBSURF", "Webブラウザ"},
      {"LMP2", "\\PALM\\PROGRAMS\\LMP2", "ナビゲーション"},
      {"dict", kDefaultCardFolder, "辞書"},
  };
  return rows;
}

std::string CAssocTable::formatRow(const AssocRecord& record, bool trailingBlank) {
  std::string row = "%" + cleanField(record.creatorId) + "% %" + cleanField(record.cardFolder) + "% %" +
                    cleanField(record.appName) + "%";
  if (trailingBlank) row += ' ';
  return row;
}

std::optional<AssocRecord> CAssocTable::parseRow(std::string_view row) {
  std::string fields[3];
  std::size_t pos = 0;
  for (std::string& field : fields) {
    const auto open = row.find('%', pos);
    // A row with fewer than three fields is damaged; it is dropped rather than half-read.
    if (open == std::string_view::npos) return std::nullopt;
    const auto close = row.find('%', open + 1);
    // A last field without its closing '%' runs to the end of the row, so "%a% %b% %c" still gives
    // "c". When an earlier field lacks it, the next search starts at the row's end and the row is
    // dropped.
    field = std::string(row.substr(open + 1, close == std::string_view::npos ? row.npos : close - open - 1));
    pos = close == std::string_view::npos ? row.size() : close + 1;
  }
  return AssocRecord{fitField(fields[0], kCreatorIdSize), fitField(fields[1], kCardFolderSize),
                     fitField(fields[2], kAppNameSize)};
}

void CAssocTable::Load() {
  records_.clear();
  const int count = std::atoi(readProfile("cnum").c_str());
  // A row that parseRow rejects is skipped, so there can be fewer records than the count says; the
  // next Save then numbers them without gaps.
  for (int i = 0; i < count; ++i) {
    std::string row = readProfile(rowKey(static_cast<std::size_t>(i)));
    if (row.size() >= kRowBuffer) row.resize(kRowBuffer - 1);
    if (auto record = parseRow(row)) records_.push_back(std::move(*record));
  }
}

void CAssocTable::Save() {
  writeProfile([&](platform::IniDocument& ini) {
    for (std::size_t i = 0; i < records_.size(); ++i) {
      ini.removeKey(kSection, rowKey(i));
      ini.set(kSection, rowKey(i), formatRow(records_[i], true));
    }
    // The count is what ends the table: after a removal the old last row is still in the profile,
    // but Load stops before it.
    ini.set(kSection, "cnum", std::to_string(records_.size()));
  });
}

void CAssocTable::Reset() {
  const bool written = writeProfile([&](platform::IniDocument& ini) {
    for (int i = 0; i < kResetRows; ++i) ini.removeKey(kSection, rowKey(static_cast<std::size_t>(i)));
    const auto& rows = defaultRecords();
    for (std::size_t i = 0; i < rows.size(); ++i) ini.set(kSection, rowKey(i), formatRow(rows[i], false));
    ini.set(kSection, "cnum", std::to_string(rows.size()));
  });
  if (written) {
    Load();
  } else {
    records_ = defaultRecords();
  }
}

void CAssocTable::Append(const std::string& creatorId, const std::string& cardFolder,
                         const std::string& appName) {
  records_.push_back({fitField(creatorId, kCreatorIdSize), fitField(cardFolder, kCardFolderSize),
                      fitField(appName, kAppNameSize)});
  Save();
}

void CAssocTable::Remove(const std::string& creatorId) {
  const auto it = std::find_if(records_.begin(), records_.end(),
                               [&](const AssocRecord& r) { return r.creatorId == creatorId; });
  if (it != records_.end()) records_.erase(it);
  Save();
}

bool CAssocTable::Contains(const std::string& creatorId) const {
  return std::any_of(records_.begin(), records_.end(),
                     [&](const AssocRecord& r) { return r.creatorId == creatorId; });
}

std::string CAssocTable::LookupFolder(const std::string& creatorId) {
  for (const AssocRecord& record : records_) {
    if (record.creatorId == creatorId) return record.cardFolder;
  }
  if (!prompt_) return {};
  const auto answer = prompt_(creatorId, kDefaultCardFolder, currentFile_);
  if (!answer || answer->appName.empty() || answer->cardFolder.empty()) return {};
  Append(creatorId, answer->cardFolder, answer->appName);
  // Append may have cut the folder to its field size, so the answer is taken from the stored
  // record and agrees with later lookups.
  return records_.back().cardFolder;
}

// The callback must not append, remove or reload, since each of these changes records_ while the
// loop is walking it.
void CAssocTable::ForEach(const std::function<void(const AssocRecord&)>& callback) {
  Load();
  for (const AssocRecord& record : records_) callback(record);
}

CAssocTable& assocTable() {
  static CAssocTable table;
  return table;
}

}  // namespace stowell
