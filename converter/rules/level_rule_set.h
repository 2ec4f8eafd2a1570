#pragma once
// The conversion rules of every handheld level, read from the level table
// "TK-KDF2-MAPLEVEL.csv" and the per-level files it names.

#include <memory>
#include <string>
#include <vector>

#include "rules/level_rule.h"

namespace tilewright {

class LevelRuleSet {
 public:
  static constexpr const char* kLevelTableFile = "TK-KDF2-MAPLEVEL.csv";

  // Binds the set to a disc, a card file set and the colour maps, dropping any rules it had.
  void Setup(DiscContext& disc, CardFileSet& card, PaletteBuilder& colours);
  // Reads the level table. False when it cannot be read, lacks a required column, a row has no
  // layer table file, a layer table cannot be read or a disc level has no sheets. Throws
  // KDF2Exception (3, 1) for a table of no rows or more than 35, TVException 4 for a level -1
  // whose sheets fit no mesh division, CnCSV2::Exception without LATR_FN or TPAT_FN.
  bool Load(const std::string& fileName = kLevelTableFile);
  // The first rule, by handheld level, fed by that disc level.
  LevelRule* FindByDiscLevel(int discLevel);
  // Names the palette in the map set and writes the disc's datum code.
  void WriteHeaderNames();

  std::size_t Count() const { return rules_.size(); }
  LevelRule& Rule(std::size_t level) { return *rules_.at(level); }

 private:
  RuleContext context_;
  std::vector<std::unique_ptr<LevelRule>> rules_;
};

}  // namespace tilewright
