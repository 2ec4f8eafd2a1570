/*
 * Turns the level table into one conversion rule per handheld level. Setup must run before Load,
 * which reaches the card file set through the stored context. Load makes the rules for all rows
 * first and fills them afterwards, so rows may come in any order: the KDF2LNO column picks the
 * rule, not the row's position. The map set gets its palette name and datum only after the last
 * row has gone through.
 */
#include "rules/level_rule_set.h"

#include <algorithm>

#include "cardfiles/card_file_set.h"
#include "csv/cn_csv2.h"
#include "csv/param_file_path.h"
#include "disc/disc_context.h"
#include "rules/palette_builder.h"

namespace tilewright {

// The three objects are kept by pointer, so they must outlive the set's use of them.
void LevelRuleSet::Setup(DiscContext& disc, CardFileSet& card, PaletteBuilder& colours) {
  context_ = RuleContext{&disc, &card, &colours};
  rules_.clear();
}

bool LevelRuleSet::Load(const std::string& fileName) {
  CnCSV2 csv;
  if (!csv.Load(ParamFilePath(fileName))) return false;
  const int number = csv.ColumnIndex("KDF2LNO");
  const int discLevel = csv.ColumnIndex("TVLV");
  const int viewSet = csv.ColumnIndex("TVVS");
  const int lowerColumn = csv.ColumnIndex("DPL_LOWER");
  const int upperColumn = csv.ColumnIndex("DPL_UPPER");
  const int cellsX = csv.ColumnIndex("SMX");
  const int cellsY = csv.ColumnIndex("SMY");
  const int layerTable = csv.ColumnIndex("LTAB_FN");
  const int originX = csv.ColumnIndex("ORGX");
  const int originY = csv.ColumnIndex("ORGY");
  if (std::min({number, discLevel, viewSet, lowerColumn, upperColumn, cellsX, cellsY, layerTable, originX,
                originY}) < 0)
    return false;
  const int attributes = csv.ColumnIndex("LATR_FN");
  const int patterns = csv.ColumnIndex("TPAT_FN");
  const int textOffset = csv.ColumnIndex("DPL_TEXTOFFSET");
  const int bias = csv.ColumnIndex("BIAS");

  const int count = csv.RowCount();
  rules_.clear();
  context_.card->mapSet.SetLevelCount(count);
  for (int n = 0; n < count; ++n) rules_.push_back(std::make_unique<LevelRule>(context_, n));

  for (int r = 0; r < count; ++r) {
    const CnCSV2::Row& row = csv.GetRow(r);
    const int lno = row.Int(number);
    const int lower = row.Int(lowerColumn);
    const int upper = row.Int(upperColumn);
    // Summed in 64 bits because two large ints could overflow. Bounds 100 and 201 give 150; a
    // nonzero text offset replaces this midpoint but is held to the bounds, so 50 becomes 100.
    long long seed = (static_cast<long long>(lower) + upper) / 2;
    if (textOffset >= 0) {
      if (const int t = row.Int(textOffset); t != 0) seed = std::min<long long>(std::max(t, lower), upper);
    }
    // The row count is also the level count, so a number outside 0 to count - 1 has no rule, and
    // its row is skipped before its files are looked at. When two rows share a number, the later
    // one fills the same rule again.
    if (lno < 0 || lno >= count) continue;
    LevelRule& rule = *rules_[static_cast<std::size_t>(lno)];
    rule.attributeFile = row.Cell(attributes);
    rule.layerTableFile = row.Cell(layerTable);
    rule.patternFile = row.Cell(patterns);
    if (rule.layerTableFile.empty()) return false;
    const DiscLevelKey key = DiscLevelKey::fromText(row.Int(discLevel), row.Cell(viewSet));
    if (!rule.Initialise(key, rule.layerTableFile)) return false;
    if (!rule.patternFile.empty()) {
      rule.ReadPatterns(rule.patternFile);
    } else {
      rule.DerivePatterns();
    }
    if (!rule.attributeFile.empty()) {
      rule.ReadStyles(rule.attributeFile);
    } else {
      rule.DeriveStyles();
    }
    // One empty cell is enough to set both counts to 8.
    if (row.IsEmpty(cellsX) || row.IsEmpty(cellsY)) {
      rule.cellsX_ = rule.cellsY_ = 8;
    } else {
      rule.cellsX_ = row.Int(cellsX);
      rule.cellsY_ = row.Int(cellsY);
    }
    LevelTiling& tiling = rule.Tiling();
    tiling.SetDisplayBounds(lower, upper);
    double scale = static_cast<double>(static_cast<long long>(seed));
    // The limits used here are those the tiling holds after SetDisplayBounds. A scale of zero
    // takes their midpoint instead.
    if (scale != 0) {
      scale = std::min<double>(std::max<double>(scale, tiling.displayLower), tiling.displayUpper);
    } else {
      scale = static_cast<double>((static_cast<long long>(tiling.displayLower) + tiling.displayUpper) / 2);
    }
    rule.textScale_ = scale;
    tiling.tileOriginX = row.Int(originX);
    tiling.tileOriginY = row.Int(originY);
    tiling.originUnit = 4;
    // An empty cell gives 0, which the tile builder takes as 1.
    if (bias >= 0) rule.bias_ = row.Int(bias);
  }
  WriteHeaderNames();
  return true;
}

LevelRule* LevelRuleSet::FindByDiscLevel(int discLevel) {
  for (auto& rule : rules_) {
    if (rule->DiscKey().level == discLevel) return rule.get();
  }
  return nullptr;
}

void LevelRuleSet::WriteHeaderNames() {
  MapSetRecord& mapSet = context_.card->mapSet;
  mapSet.paletteName = PaletteBuilder::kPaletteName;
  switch (context_.disc->management().datum()) {
    case 0:
      mapSet.datum = 0;
      break;
    case 1:
      mapSet.datum = 2;
      break;
    default:
      mapSet.datum = 255;
      break;
  }
}

}  // namespace tilewright
