#pragma once
// The conversion rules of one handheld level: which disc level and view set feed it, its layer
// table, its layer style set with fill patterns, and its tiling in the card's map set.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "cardfiles/map_set.h"
#include "disc/disc_level_key.h"
#include "rules/layer_table.h"

namespace tilewright {

class CardFileSet;
class DiscContext;
class LayerStyleSet;
class PaletteBuilder;

// What a level's rules work against: the disc, the card file set and the colour maps.
struct RuleContext {
  DiscContext* disc = nullptr;
  CardFileSet* card = nullptr;
  PaletteBuilder* colours = nullptr;
};

class LevelRule {
 public:
  static constexpr const char* kStyleSetPrefix = "QUENLS";

  LevelRule(const RuleContext& context, int number) : context_(context), number_(number) {}

  // Loads the layer table, takes the level's style set and works out the tile size from the
  // disc level's sheets. A disc level without sheets (other than level -1, whose fixed division
  // takes over) gives a level without tiles, tiled like the disc's top level. False when the
  // layer table cannot be read. TVException 4 when a level -1 sheet width fits no division of
  // the second mesh.
  bool Initialise(const DiscLevelKey& key, const std::string& layerTableFile);

  void DerivePatterns();
  void ReadPatterns(const std::string& fileName);
  void DeriveStyles();
  void ReadStyles(const std::string& fileName);

  // The display mask byte of a handheld layer's primitives.
  std::uint8_t DisplayMask(int layer) const;
  double TextScale() const { return textScale_; }

  std::pair<int, int> TileOfPoint(double longitude, double latitude) const;
  TileRectangle TileRect(int tileX, int tileY) const;
  std::pair<double, double> TileCentre(int tileX, int tileY) const;  // longitude, latitude
  // The index of the disc level's sheet holding the tile's centre.
  std::optional<std::uint16_t> SheetAtTile(int tileX, int tileY) const;

  int Number() const { return number_; }
  const DiscLevelKey& DiscKey() const { return discKey_; }
  const LayerTable& Layers() const { return layers_; }
  LayerStyleSet* StyleSet() const { return styleSet_; }
  LevelTiling& Tiling() const;
  // Pattern numbers per display attribute table (style entry index) of the level's disc level.
  const std::map<int, std::array<int, 16>>& PatternMap() const { return patternMap_; }

  int CellsX() const { return cellsX_; }
  int CellsY() const { return cellsY_; }
  int Bias() const { return bias_; }
  int MeshDivisions() const { return meshDivisions_; }
  int ViewBitShift() const { return viewBitShift_; }

  std::string layerTableFile, attributeFile, patternFile;

 private:
  friend class LevelRuleSet;
  void BuildPatternMap(bool adding);

  RuleContext context_;
  int number_;
  DiscLevelKey discKey_;
  LayerTable layers_;
  LayerStyleSet* styleSet_ = nullptr;
  int cellsX_ = 8, cellsY_ = 8;
  int bias_ = 1;
  double textScale_ = 0;
  int meshDivisions_ = -1;
  int viewBitShift_ = 0;
  std::map<int, std::array<int, 16>> patternMap_;
};

}  // namespace tilewright
