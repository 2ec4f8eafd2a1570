#pragma once
// A table of comma-separated text loaded from one parameter file: the first line names the
// columns, every further line is a row. Asking for a row or a column outside the table throws
// CnCSV2::Exception (code 1).

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tilewright {

class MappedTextFile;

class CnCSV2 {
 public:
  struct Exception {
    int code = 1;  // 1: an index outside the table
  };

  class Row {
   public:
    // The cell's text; a cell that the line did not fill reads as "". A column outside the
    // table (-1 for a missing header among them) throws Exception.
    const char* Cell(int column) const;
    // atoi of the cell: leading blanks, a sign and the digits up to the first other character;
    // 0 for an empty cell or one without digits. Values beyond 32 bits saturate.
    int Int(int column) const;
    // The cell as a whole decimal number (blanks around it allowed); none when the cell is
    // empty, holds anything else or does not fit 32 bits.
    std::optional<int> Number(int column) const;
    bool IsEmpty(int column) const;

   private:
    friend class CnCSV2;
    std::vector<std::optional<std::string>> cells_;
    int columnCount_ = 0;
  };

  // Replaces the table with the file's contents. False (and an empty table) when the file
  // cannot be opened; true for an empty file (no columns, no rows). A drive path ("X:\...")
  // goes through the drive table.
  bool Load(const std::string& path);
  // Loads text already in memory (the same rules as a file).
  void LoadText(const std::string& text);

  int ColumnIndex(const std::string& name) const;  // -1 when no header cell has this text
  int ColumnCount() const { return columnCount_; }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  const Row& GetRow(int index) const;  // throws Exception outside the table
  const std::string& FileName() const { return fileName_; }

 private:
  void Clear();
  void Read(MappedTextFile& file);

  std::map<std::string, int> columns_;
  int columnCount_ = 0;
  std::vector<Row> rows_;
  std::string fileName_;
};

}  // namespace tilewright
