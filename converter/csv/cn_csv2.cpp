/*
 * Loads comma-separated text into a header map and rows of optional cells, and hands cells out as
 * text or numbers. Load and LoadText both empty the table and pass a MappedTextFile to Read, which
 * takes the header line first because its column count limits how many cells each row keeps. Cells
 * are copied, so the table outlives the file it came from.
 */
#include "csv/cn_csv2.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>

#include "csv/mapped_text_file.h"
#include "platform/drive_table.h"

namespace tilewright {
namespace {

bool isDrivePath(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Needed where long is wider than int: a plain cast of 4294967297 would give 1, while this gives
// INT_MAX.
long clampToInt(long value) { return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value; }

}  // namespace

const char* CnCSV2::Row::Cell(int column) const {
  // The unsigned comparison catches negative columns too, since -1 becomes the largest value.
  if (static_cast<unsigned>(column) >= static_cast<unsigned>(columnCount_)) throw Exception{1};
  if (static_cast<std::size_t>(column) >= cells_.size() || !cells_[column]) return "";
  return cells_[column]->c_str();
}

int CnCSV2::Row::Int(int column) const {
  const char* text = Cell(column);
  errno = 0;
  const long value = std::strtol(text, nullptr, 10);  // atoi's reading, without its overflow
  return static_cast<int>(clampToInt(value));
}

std::optional<int> CnCSV2::Row::Number(int column) const {
  const char* text = Cell(column);
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // Unlike Int, which reads "12abc" as 12, this refuses text without digits, values out of range
  // and, below, anything but blanks after the number.
  if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) return std::nullopt;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return std::nullopt;
  return static_cast<int>(value);
}

bool CnCSV2::Row::IsEmpty(int column) const { return *Cell(column) == '\0'; }

void CnCSV2::Clear() {
  columns_.clear();
  columnCount_ = 0;
  rows_.clear();
  fileName_.clear();
}

bool CnCSV2::Load(const std::string& path) {
  Clear();
  std::string hostPath = path;
  if (isDrivePath(path)) {
    try {
      hostPath = platform::resolveWindowsPath(path).string();
    } catch (const std::exception&) {
      return false;  // an unmapped drive: the file cannot be opened
    }
  }
  MappedTextFile file;
  if (!file.Open(hostPath)) return false;
  Read(file);
  fileName_ = path;
  return true;
}

void CnCSV2::LoadText(const std::string& text) {
  Clear();
  MappedTextFile file;
  file.OpenText(text.data(), text.size());
  Read(file);
}

void CnCSV2::Read(MappedTextFile& file) {
  std::string token;
  for (int position = 0; file.NextToken(token); ++position) {
    columns_[token] = position;  // a repeated name keeps its later position
    columnCount_ = position + 1;
  }
  // The header loop stopped at the line's end; this moves on to the first row.
  file.NextLine();
  while (!file.AtEndOfData()) {
    // A blank line between others still becomes a row, and its cells all read as "".
    Row& row = rows_.emplace_back();
    row.columnCount_ = columnCount_;
    while (static_cast<int>(row.cells_.size()) < columnCount_ && file.NextToken(token)) {
      row.cells_.emplace_back(token);
    }
    file.NextLine();  // surplus cells are ignored
  }
}

int CnCSV2::ColumnIndex(const std::string& name) const {
  const auto found = columns_.find(name);
  return found == columns_.end() ? -1 : found->second;
}

const CnCSV2::Row& CnCSV2::GetRow(int index) const {
  if (static_cast<unsigned>(index) >= rows_.size()) throw Exception{1};
  return rows_[static_cast<std::size_t>(index)];
}

}  // namespace tilewright
