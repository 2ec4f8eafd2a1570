/*
 * Draws the disc's symbols one at a time on a shared canvas, cuts each drawing out, stores it in
 * an icon set and notes its icon code in the symbol icon table. The icon sets have to exist before
 * the first drawing is added, and the canvas is wiped before each symbol because trimming looks at
 * everything on it. The fixed symbols go first, then the composites of every glyph set; a code
 * that got its any-key entry in the first pass keeps it in the second.
 */
#include "icons/icon_builder.h"

#include <string>
#include <vector>

#include "cardfiles/card_file_set.h"
#include "disc/disc_management.h"
#include "icons/handheld_palette.h"
#include "icons/icon_sizes.h"
#include "icons/symbol_icon_table.h"
#include "rules/tk_exception.h"

namespace tilewright {

// A code may stand here more than once: 0xF06B comes with keys 15 and 9, so that a plain glyph can
// have an entry for each colour.
const std::array<FixedSymbol, 71> kFixedSymbols{{
    {0xF040, 15}, {0xF041, 15}, {0xF042, 15}, {0xF043, 15}, {0xF044, 15}, {0xF045, 10}, {0xF046, 10},
    {0xF047, 10}, {0xF048, 15}, {0xF04B, 10}, {0xF04C, 10}, {0xF04D, 15}, {0xF054, 7},  {0xF050, 7},
    {0xF051, 7},  {0xF049, 15}, {0xF04A, 15}, {0xF04E, 15}, {0xF04F, 15}, {0xF052, 10}, {0xF053, 10},
    {0xF05E, 10}, {0xF057, 15}, {0xF058, 15}, {0xF059, 15}, {0xF05A, 15}, {0xF450, 15}, {0xF05B, 15},
    {0xF05C, 15}, {0xF05D, 15}, {0xF061, 15}, {0xF060, 15}, {0xF062, 15}, {0xF063, 15}, {0xF064, 15},
    {0xF065, 15}, {0xF05F, 15}, {0xF451, 15}, {0xF066, 15}, {0xF067, 15}, {0xF06B, 15}, {0xF06B, 9},
    {0xF448, 99}, {0xF449, 99}, {0xF44A, 99}, {0xF44B, 99}, {0xF44C, 99}, {0xF44D, 99}, {0xF44F, 99},
    {0xF44E, 99}, {0xF440, 99}, {0xF441, 99}, {0xF442, 99}, {0xF443, 99}, {0xF444, 99}, {0xF445, 99},
    {0xF446, 99}, {0xF055, 15}, {0xF055, 15}, {0xF056, 15}, {0xF452, 15}, {0xF453, 99}, {0xF454, 99},
    {0xF068, 7},  {0xF457, 99}, {0xF06A, 15}, {0xF069, 15}, {0xF06C, 15}, {0xF455, 99}, {0xF06E, 10},
    {0xF06F, 10},
}};

namespace {

// A 16 x 16 glyph at (24, 16) sits in the middle, with 24 free columns on either side and 16 free
// rows above and below for the further parts of a composite.
constexpr int kCanvasWidth = 64;
constexpr int kCanvasHeight = 48;

// Sums the squared differences of the four bytes, at most 4 x 255 x 255 = 260100, so it cannot
// overflow. Palette colours have a zero top byte, so whatever a disc colour holds there adds the
// same to each candidate and does not change which is nearest.
std::uint32_t ColourDistance(std::uint32_t a, std::uint32_t b) {
  std::uint32_t sum = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    sum += static_cast<std::uint32_t>(d * d);
  }
  return sum;
}

const DiscGlyph* FindGlyph(const DiscManagement& disc, std::uint16_t code) {
  for (const DiscGlyphSet& set : disc.glyphSets()) {
    if (const DiscGlyph* glyph = set.glyph(code)) return glyph;
  }
  return nullptr;
}

// The set comes back with the symbol because a part's glyph number is an index into that set's own
// glyphs. Both pointers are null when no set has the code.
std::pair<const DiscGlyphSet*, const DiscCompositeSymbol*> FindComposite(const DiscManagement& disc,
                                                                         std::uint16_t code) {
  for (const DiscGlyphSet& set : disc.glyphSets()) {
    if (const DiscCompositeSymbol* symbol = set.composite(code)) return {&set, symbol};
  }
  return {nullptr, nullptr};
}

class IconSetBuilder {
 public:
  IconSetBuilder(CardFileSet& card, SymbolIconTable& table) : card_(card), table_(table) {}

  void CreateSets(bool readExisting) {
    for (const IconSize& size : kIconSizes) {
      // Checked before the subscript below, which would create the set. Sets made for earlier
      // sizes stay in the card when this throws.
      if (card_.iconSets.count(size.name)) throw TKException{TKException::kIconSetExists};
      IconSet& set = card_.iconSets[size.name];
      set.SetPaletteName(kIconPaletteName);
      set.SetSize(size.width, size.height, 8);
      set.SetBaseIndex(size.baseIndex);
    }
    if (readExisting) card_.ReadIconFiles();
  }

  // Trims the drawing, fits it into an icon size and records the icon; false when the drawing
  // is blank or no icon size holds it.
  bool AddDrawing(const DibSection& canvas, std::uint16_t code, std::int16_t key) {
    const std::optional<PixelRect> drawing = TrimDrawing(canvas);
    if (!drawing) return false;
    std::vector<IconSet*> sets;
    std::vector<const IconSet*> candidates;
    for (const IconSize& size : kIconSizes) {
      IconSet* set = &card_.iconSets.at(size.name);
      sets.push_back(set);
      candidates.push_back(set);
    }
    // The result is a position in kIconSizes order, which both vectors follow, so it also picks
    // the writable set.
    const int chosen = ChooseIconSet(candidates, drawing->Width(), drawing->Height());
    if (chosen < 0) return false;
    IconSet& set = *sets[static_cast<std::size_t>(chosen)];
    const int position = set.AddIcon(PlaceIcon(canvas, *drawing, set.Width(), set.Height()));
    if (position < 0) return false;
    // The code wraps to a negative number in 16 bits (0xF040 becomes -4032), so a lookup must
    // convert it the same way. The icon code is position plus base: position 5 in QUEN1616 gives
    // 405.
    table_.Add(static_cast<std::int16_t>(code), key, static_cast<std::int16_t>(position + set.BaseIndex()));
    return true;
  }

 private:
  CardFileSet& card_;
  SymbolIconTable& table_;
};

}  // namespace

SymbolColourMap MakeSymbolColourMap(const std::array<std::uint32_t, 16>& discColours) {
  const auto& palette = HandheldSystemPalette();
  SymbolColourMap map{};
  map[0] = kIconBackground;
  for (std::size_t i = 1; i < 16; ++i) {
    std::size_t best = 0;
    for (std::size_t p = 1; p < palette.size(); ++p) {
      // The strict comparison keeps the lowest index on a tie. Black therefore maps to 230, the
      // first black entry, and not to 255, which is black too but means background.
      if (ColourDistance(palette[p], discColours[i]) < ColourDistance(palette[best], discColours[i]))
        best = p;
    }
    map[i] = static_cast<std::uint8_t>(best);
  }
  return map;
}

void BuildIconSets(const DiscManagement& disc, CardFileSet& card, SymbolIconTable& table, bool readExisting) {
  IconSetBuilder builder(card, table);
  builder.CreateSets(readExisting);

  const DiscLevelKey symbolLevel(0, 10);
  const DiscStyle* symbolic = disc.findStyle(symbolLevel, true);
  const DiscStyle* plain = disc.findStyle(symbolLevel, false);
  const DiscColourSet* first = symbolic ? disc.colourSet(*symbolic, 0) : nullptr;
  const DiscColourSet* second = plain ? disc.colourSet(*plain, 0) : nullptr;
  if (!first || !second) throw TKException{TKException::kNoSymbolColours};

  if (card.palettes.count(kIconPaletteName)) throw TKException{TKException::kCannotCreate};
  ColorPalette& palette = card.palettes[kIconPaletteName];
  const int range = palette.AddRange(0, 256);
  if (range < 0) throw TKException{TKException::kCannotCreate};
  for (std::uint32_t colour : HandheldSystemPalette()) palette.AddColour(range, colour);
  const std::array<SymbolColourMap, 2> maps{MakeSymbolColourMap(first->colours),
                                            MakeSymbolColourMap(second->colours)};

  DibSection canvas(true);
  if (!canvas.Create(kCanvasWidth, kCanvasHeight, 8, true)) throw TKException{TKException::kCannotCreate};

  for (const FixedSymbol& symbol : kFixedSymbols) {
    canvas.Fill(kIconBackground);
    std::int16_t key = symbol.key;
    bool found = false;
    if (const DiscGlyph* glyph = FindGlyph(disc, symbol.code)) {
      // Key 99 has no colour, so a plain glyph listed with it draws nothing; unless a composite
      // follows, the canvas stays blank and AddDrawing turns it down.
      if (const auto colour = KeyColour(maps[0], key)) DrawGlyph(canvas, *glyph, kSymbolX, kSymbolY, *colour);
      found = true;
    }
    if (auto [set, composite] = FindComposite(disc, symbol.code); composite) {
      DrawComposite(canvas, *set, *composite, maps[0]);
      // The parts of a composite bring their own keys, so its entry has to match whichever key is
      // asked for.
      key = SymbolIconTable::kAnyKey;
      found = true;
    }
    if (found) builder.AddDrawing(canvas, symbol.code, key);
  }
  for (const DiscGlyphSet& set : disc.glyphSets()) {
    for (const DiscCompositeSymbol& composite : set.composites) {
      canvas.Fill(kIconBackground);
      DrawComposite(canvas, set, composite, maps[1]);
      builder.AddDrawing(canvas, composite.code, SymbolIconTable::kAnyKey);
    }
  }
  canvas.Release();
}

}  // namespace tilewright
