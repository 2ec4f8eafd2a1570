/*
 * Packs classification codes into 32-bit keys and finds the handheld layer for a key, using rules
 * read from a CSV parameter file. Load fills the key map and, beside it, the way back from a layer
 * to its first key and its text. The lookups by record type rebuild a key with the same
 * arrangement of codes that Load used for that type, so the two have to change together.
 */
#include "rules/layer_table.h"

#include <algorithm>

#include "csv/cn_csv2.h"
#include "csv/param_file_path.h"

namespace tilewright {

// Codes keep only their low four bits, so 16 becomes 0 and -1 becomes 15. Kind 2, codes 1, 1, 1,
// 3, 3 and kLine give 0x02111330.
std::uint32_t MakeLayerKey(int kind, int code1, int code2, int code3, int code4, int code5, RecordType type) {
  const auto nibble = [](int value) { return static_cast<std::uint32_t>(value) & 15u; };
  return (static_cast<std::uint32_t>(kind) & 0xFFu) << 24 | nibble(code1) << 20 | nibble(code2) << 16 |
         nibble(code3) << 12 | nibble(code4) << 8 | nibble(code5) << 4 | static_cast<std::uint32_t>(type);
}

LayerKeyParts SplitLayerKey(std::uint32_t key) {
  const auto nibble = [key](int shift) { return static_cast<int>((key >> shift) & 15u); };
  return LayerKeyParts{
      static_cast<int>(key >> 24), nibble(20), nibble(16), nibble(12), nibble(8), nibble(4), nibble(0)};
}

void LayerTable::Clear() {
  rules_.clear();
  // The entries are 64 bits wide so that -1 can mean "no key" while every 32-bit key stays
  // non-negative.
  firstKeys_.fill(-1);
  layers_.clear();
  contents_.clear();
}

bool LayerTable::Load(const std::string& fileName) {
  // Emptying first means a failed load leaves an empty table, not the previous rules.
  Clear();
  CnCSV2 csv;
  if (!csv.Load(ParamFilePath(fileName))) return false;
  const int kind = csv.ColumnIndex("LFMTC");
  const int c1 = csv.ColumnIndex("C1");
  const int c2 = csv.ColumnIndex("C2");
  const int c3 = csv.ColumnIndex("C3");
  const int p1 = csv.ColumnIndex("P1");
  const int p2 = csv.ColumnIndex("P2");
  const int number = csv.ColumnIndex("KDF2LNO");
  const int type = csv.ColumnIndex("TYPE");
  const int contents = csv.ColumnIndex("CONTENTS");
  if (std::min({kind, c1, c2, c3, p1, p2, number, type}) < 0) return false;

  for (int i = 0; i < csv.RowCount(); ++i) {
    const CnCSV2::Row& row = csv.GetRow(i);
    const int lfmtc = row.Int(kind);
    if (lfmtc == 255) continue;
    const std::string typeText = row.Cell(type);
    const int a = row.Int(c1);
    std::uint32_t key = 0;
    if (typeText == "line") {
      // A line has one colour code and one pattern code: C1 fills the first three places and P1
      // the last two, as LineLayer does with code and sub.
      key = MakeLayerKey(lfmtc, a, a, a, row.Int(p1), row.Int(p1), RecordType::kLine);
    } else if (typeText == "face") {
      key = MakeLayerKey(lfmtc, a, row.Int(c2), row.Int(c3), row.Int(p1), row.Int(p2), RecordType::kFace);
    } else if (typeText == "char") {
      key = MakeLayerKey(lfmtc, a, a, a, 0, 0, RecordType::kChar);
    } else if (typeText == "symbol") {
      key = MakeLayerKey(lfmtc, a, a, a, 0, 0, RecordType::kSymbol);
    } else {
      continue;
    }
    const std::string text = row.Cell(contents);  // throws when the column is missing
    const int layer = row.Int(number);
    // The table of first keys has room for the handheld's layers 0..255 only.
    if (layer < 0 || layer >= kLayerCount) continue;
    rules_.emplace(key, layer);  // a repeated key keeps its first layer
    // Further keys for the same layer add rules but change neither its first key nor the list,
    // which keeps each layer listed once.
    if (firstKeys_[static_cast<std::size_t>(layer)] < 0) {
      firstKeys_[static_cast<std::size_t>(layer)] = key;
      layers_.push_back(layer);
    }
    // Here the last row read for a layer wins, unlike the first key.
    contents_[layer] = text;
  }
  std::sort(layers_.begin(), layers_.end());
  return true;
}

int LayerTable::LayerOf(std::uint32_t key) const {
  const auto found = rules_.find(key);
  return found == rules_.end() ? -1 : found->second;
}

int LayerTable::LineLayer(int format, int code, int sub) const {
  return LayerOf(MakeLayerKey(format, code, code, code, sub, sub, RecordType::kLine));
}

int LayerTable::FaceLayer(int format, int c1, int c2, int c3, int p1, int p2) const {
  return LayerOf(MakeLayerKey(format, c1, c2, c3, p1, p2, RecordType::kFace));
}

int LayerTable::CharLayer(int format, int code) const {
  return LayerOf(MakeLayerKey(format, code, code, code, 0, 0, RecordType::kChar));
}

int LayerTable::SymbolLayer(int format, int code) const {
  return LayerOf(MakeLayerKey(format, code, code, code, 0, 0, RecordType::kSymbol));
}

std::int64_t LayerTable::FirstKey(int layer) const {
  if (layer < 0 || layer >= kLayerCount) return -1;
  return firstKeys_[static_cast<std::size_t>(layer)];
}

const std::string& LayerTable::Contents(int layer) const {
  // Static, so the returned reference stays valid after the call.
  static const std::string none;
  const auto found = contents_.find(layer);
  return found == contents_.end() ? none : found->second;
}

}  // namespace tilewright
