/*
 * Turns a map's DPAT or DPAT2 table into what drawing looks up: a style per scale level and layer,
 * colours, patterns, pens and categories. Both builds keep one order: layer slots, the style list,
 * the fallback style, then the scale levels, whose pointers lead into that list. Lookups past the
 * end of the colours, patterns or pens give a substitute. The object keeps the address of its
 * source table, which layerName reads again.
 */
#include "pictora/display_styles.h"

#include <cstring>
#include <new>
#include <string_view>

#include "pictora/exceptions.h"
#include "terrava/dpat.h"
#include "terrava/map_info.h"
#include "terrava/terrava_exception.h"

namespace pictora {

namespace {

[[noreturn]] void inconsistent(const char* what) {
  throw TerravaException(TerravaError::InconsistentData, what);
}

constexpr std::string_view kFullOpen = "\x81\x69";                                        // "（"
constexpr std::string_view kFullClose = "\x81\x6a";                                       // "）"
constexpr std::string_view kSelectedPrefix = "\x8e\x73\x8a\x58\x92\x6e\x90\x7d\x82\xcc";  // "市街地図の"

// The minimum sizes keep one bracket from counting as both the opening and the closing one.
bool bracketed(std::string_view name) {
  if (name.size() >= 4 && name.substr(0, 2) == kFullOpen && name.substr(name.size() - 2) == kFullClose)
    return true;
  return name.size() >= 2 && name.front() == '(' && name.back() == ')';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The category reference of a bracketed name: "#" five bytes before the end and a hexadecimal
// number of up to two digits after it (as "%2X" reads it). -1 when there is no "#" there, -2
// when the digits are missing.
int hashReference(std::string_view name) {
  if (name.size() < 5 || name[name.size() - 5] != '#') return -1;
  const std::size_t at = name.size() - 4;
  // -2 stands until a digit is read, and a non-digit ends the number: "1F" gives 1, then 1 * 16 +
  // 15 = 31.
  int value = -2;
  for (std::size_t i = at; i < at + 2; ++i) {
    const int d = hexDigit(name[i]);
    if (d < 0) break;
    value = (value < 0 ? 0 : value) * 16 + d;
  }
  return value;
}

// Level and view set of a style entry's first byte.
bool matches(std::uint8_t b, const TerravaLevelRow& row) {
  // The shift keeps the sign, so a high nibble of 15 is level -1 and meets a row level of 0xFF:
  // 0xFA matches that level with view set 10, 0x23 matches level 2 with view set 3.
  return static_cast<std::int8_t>(static_cast<std::int8_t>(b) >> 4) == static_cast<std::int8_t>(row.level) &&
         static_cast<std::uint32_t>(b & 15) == row.viewSet;
}

// Four bits per channel, scaled by 16: 0x0F80 gives 240, 128, 0. The top four bits are ignored.
COLORREF colourOfWord(std::uint16_t w) {
  if ((w & 0xFFF) == 0xFFF) return paletteRgb(254, 254, 254);
  return paletteRgb(16 * ((w >> 8) & 15), 16 * ((w >> 4) & 15), 16 * (w & 15));
}

// Reads from a block of 16 patterns of 8 bytes, so the caller must have checked that 128 bytes are
// there. Slot 0 stays null.
PatternEntry patternEntryOf(const std::uint8_t* bytes) {
  PatternEntry entry;
  for (int k = 1; k < 16; ++k) {
    entry[k] = std::make_unique<PatternBrush>();
    std::memcpy(entry[k]->rows.data(), bytes + 8 * k, 8);
  }
  return entry;
}

struct OptRecord {
  std::uint8_t layer;
  std::uint8_t kind;
  std::string_view name;
};

// Records lie end to end, each starting with its own 16-bit length, which leads to the next. The
// names are views into d.opt without a terminator, so they must not outlive the table.
std::vector<OptRecord> optRecords(const TerravaDPAT& d) {
  std::vector<OptRecord> out;
  std::size_t at = 0;
  for (int i = 0; i < d.optCount; ++i) {
    if (at + 6 > d.opt.size()) inconsistent("OPT");
    std::uint16_t length;
    std::memcpy(&length, d.opt.data() + at, 2);
    const std::uint8_t nameLength = d.opt[at + 5];
    // A length of 0 would keep the walk on the same record. A length of 10 leaves room for a name
    // of 4 bytes; with 5, 6 + 5 = 11 is refused.
    if (length < 6 || at + length > d.opt.size() || 6u + nameLength > length) inconsistent("OPT");
    out.push_back({d.opt[at + 2], d.opt[at + 3],
                   std::string_view(reinterpret_cast<const char*>(d.opt.data() + at + 6), nameLength)});
    at += length;
  }
  return out;
}

}  // namespace

struct DisplayStyles::Builder {
  DisplayStyles& s;

  // Layer numbers serve directly as indexes, so gaps get slots too: layers 2 and 5 give six.
  // Without layers highest is -1 and both lists are empty.
  void setLayerCount(int highest) {
    s.selection_.assign(static_cast<std::size_t>(highest + 1), 0);
    s.layerKinds_.assign(static_cast<std::size_t>(highest + 1), kNoLayerKind);
  }

  // Has to run after the default style is chosen and before scaleLevels, which copies this pointer
  // into the layer slots.
  void finishFallback() { s.fallback_ = s.defaultStyle_ ? s.defaultStyle_ : s.blankStyle_.get(); }

  // A scale level for each row; the walk over the entries stops when they run out, and the rows
  // after that keep their row's values with no styles of their own.
  template <class LevelByte, class FillRun>
  void scaleLevels(const TerravaMapInfo& info, double maxScale, std::size_t firstEntry, LevelByte levelByte,
                   FillRun fillRun, bool detailRows) {
    const std::size_t count = s.styles_->size();
    // j never moves back, so the entries must follow the order of the rows. A row that none of the
    // remaining entries matches uses up the list.
    std::size_t j = firstEntry;
    for (std::uint16_t r = 0; r < info.levelCount; ++r) {
      const TerravaLevelRow& row = info.levelTable[r];
      auto level = std::make_unique<ScaleLevel>();
      level->scale = row.scale < maxScale ? row.scale : maxScale;
      level->level = static_cast<std::int8_t>(row.level);
      level->viewSet = static_cast<std::int32_t>(row.viewSet);
      level->layerStyles.assign(s.selection_.size(), s.fallback_);
      if (j < count) {
        if (detailRows && row.level == 0xFF) {
          s.detailLevelFlag_ = 1;
          // Keeps the scale below that of the level before: if both are 0.5, this one becomes
          // 0.49.
          if (r > 0 && row.viewSet == 10 && level->scale >= s.scaleLevels_.back()->scale)
            level->scale = s.scaleLevels_.back()->scale - 0.01;
        }
        while (j < count && !matches(levelByte(j), row)) ++j;
        if (j < count) {
          level->firstStyle = &(*s.styles_)[j];
          std::size_t run = 0;
          for (; j < count && matches(levelByte(j), row); ++j, ++run) fillRun(*level, j);
          level->styleCount = static_cast<std::uint16_t>(run);
        }
      }
      if (!level->firstStyle) level->firstStyle = s.fallback_;
      s.scaleLevels_.push_back(std::move(level));
    }
  }
};

// The result keeps the address of d, so d must outlive it. Counts that do not fit their data end
// in TerravaException, and the unfinished object is freed on the way out.
std::unique_ptr<DisplayStyles> DisplayStyles::build(const TerravaMapInfo& info, double maxScale,
                                                    const TerravaDPAT& d, GaijiGlyphIndex& glyphs) {
  try {
    std::unique_ptr<DisplayStyles> out(new DisplayStyles);
    DisplayStyles& s = *out;
    Builder b{s};
    s.dpat_ = &d;
    const int minor = info.minorVersion;

    // Layers and categories.
    const std::vector<OptRecord> opt = optRecords(d);
    int highest = -1;
    for (const OptRecord& r : opt) highest = std::max<int>(highest, r.layer);
    b.setLayerCount(highest);
    for (const OptRecord& r : opt) {
      s.layerKinds_[r.layer] = r.kind;
      if (r.kind == 1) s.backgroundLayer_ = r.layer;
      if (r.kind != 3 && r.kind != 5 && r.kind != 6 && r.kind != 7) continue;
      if (r.kind == 5) s.informationLayer_ = r.layer;
      // Only minor version 1 reads a bracketed name as a reference; in version 0 it becomes a
      // category name like any other.
      if (minor == 1 && bracketed(r.name)) {
        const int reference = hashReference(r.name);
        if (reference == -1) continue;  // no category: the layer stays unread
        // Attach finds only categories already added, so the layer referred to must come earlier
        // in the table.
        if (reference >= 0) s.categories_.Attach(static_cast<std::uint8_t>(reference), r.layer);
        s.selection_[r.layer] = 0;
        continue;
      }
      s.categories_.Add(std::string(r.name), 0, r.layer);
      s.selection_[r.layer] = 0;
    }

    // Colour sets: four when the sub-tables differ from the table itself.
    const std::uint16_t* clut = d.clut.data();
    const bool fourSets = minor != 0 && !(d.clutSub1 == clut && d.clutSub2 == clut && d.clutSub3 == clut);
    const int n = fourSets ? d.clutCount : 0;

    if (static_cast<std::size_t>(d.psetCount) * 6 > d.pset.size()) inconsistent("PSET");
    s.styles_->reserve(d.psetCount);
    for (std::size_t i = 0; i < d.psetCount; ++i) {
      const std::uint8_t* p = d.psetEntry(i);
      DrawStyle style;
      // The four indexes pick the same entry in each block of colours_: with 8 entries per block
      // and p[1] = 3 they are 3, 11, 19 and 27. With a single set n is 0 and all four are 3.
      for (int k = 0; k < 4; ++k) style.colour[k] = static_cast<std::uint8_t>(k * n + p[1]);
      style.pattern = p[2];
      style.pen = p[3];
      style.layerRule = 0;
      style.ruleLayer = 0xFE;
      s.styles_->push_back(style);
    }
    // The first entry marked 0xFF is the default, wherever it stands. Its address is taken only
    // now because a growing list could move the styles.
    for (std::size_t i = 0; i < d.psetCount; ++i) {
      if (d.psetEntry(i)[0] == 0xFF) {
        s.defaultStyle_ = &(*s.styles_)[i];
        break;
      }
    }
    b.finishFallback();

    b.scaleLevels(
        info, maxScale, 0, [&](std::size_t j) { return d.psetEntry(j)[0]; },
        [&](ScaleLevel& level, std::size_t j) {
          // Each entry overwrites the one before, so the last of the run stays on the layers,
          // except that those of kind 3 take the default style if there is one.
          for (auto& ls : level.layerStyles) ls = &(*s.styles_)[j];
          if (s.defaultStyle_) {
            for (const OptRecord& r : opt)
              if (r.kind == 3) level.layerStyles[r.layer] = s.defaultStyle_;
          }
        },
        false);

    // Colour table: n' entries per block, one block or four.
    const std::size_t entries = d.clutCount;
    const std::uint16_t* blocks[4] = {clut, d.clutSub1, d.clutSub2, d.clutSub3};
    const int blockCount = fourSets ? 4 : 1;
    for (int k = 0; k < blockCount; ++k) {
      const std::uint16_t* block = blocks[k];
      // The sub-tables are pointers into the storage of clut, so a whole block of 16 words per
      // entry must lie inside it.
      if (entries > 0 && (!block || block < clut || block + 16 * entries > clut + d.clut.size()))
        inconsistent("CLUT");
      for (std::size_t i = 0; i < entries; ++i) {
        ColourEntry e;
        for (int c = 0; c < 16; ++c) e[c] = colourOfWord(block[16 * i + c]);
        s.colours_.push_back(e);
      }
    }

    if (static_cast<std::size_t>(d.tlutCount) * 128 > d.tlut.size()) inconsistent("TLUT");
    for (std::size_t i = 0; i < d.tlutCount; ++i)
      s.patterns_.push_back(patternEntryOf(d.tlut.data() + 128 * i));
    s.pens_.assign(d.llutCount, standardPenEntry());

    glyphs.build(d);
    return out;
  } catch (const std::bad_alloc&) {
    throw PictoraException(PictoraException::NoMemory);
  }
}

// Unlike the DPAT build, styles here carry a rule that limits them to certain layers, and the
// information layer is kind 13 instead of 5. d must outlive the result here too.
std::unique_ptr<DisplayStyles> DisplayStyles::build(const TerravaMapInfo& info, double maxScale,
                                                    const TerravaDPAT2& d, GaijiGlyphIndex& glyphs) {
  try {
    std::unique_ptr<DisplayStyles> out(new DisplayStyles);
    DisplayStyles& s = *out;
    Builder b{s};
    s.dpat2_ = &d;

    int highest = -1;
    for (const TerravaDPAT2Layer& l : d.layers) highest = std::max<int>(highest, l.layerNumber);
    b.setLayerCount(highest);
    for (const TerravaDPAT2Layer& l : d.layers) {
      s.layerKinds_[l.layerNumber] = l.kind;
      switch (l.kind) {
        case 1:
          s.backgroundLayer_ = l.layerNumber;
          break;
        case 5:
          s.selection_[l.layerNumber] = 0;
          break;
        case 3:
        case 6:
        case 7:
        case 13: {
          if (l.kind == 13) s.informationLayer_ = l.layerNumber;
          const std::string_view name(l.name.c_str());  // up to the terminator
          if (bracketed(name)) {
            const int reference = hashReference(name);
            if (reference != -1) {
              if (reference >= 0) s.categories_.Attach(static_cast<std::uint8_t>(reference), l.layerNumber);
              s.selection_[l.layerNumber] = 0;
            } else {
              // These are the three characters before a double-byte closing bracket, where a "#"
              // reference would otherwise stand. The size test keeps the subtraction from
              // wrapping.
              const std::string_view mode =
                  name.size() >= 5 ? name.substr(name.size() - 5, 3) : std::string_view();
              s.selection_[l.layerNumber] = mode == "%02" ? 2 : mode == "%03" ? 3 : 0;
            }
          } else {
            const int flag = name.substr(0, kSelectedPrefix.size()) == kSelectedPrefix ? 1 : 0;
            s.categories_.Add(std::string(name), flag, l.layerNumber);
            s.selection_[l.layerNumber] = 0;
          }
          break;
        }
        default:
          break;
      }
    }

    s.styles_->reserve(d.styles.size());
    for (const TerravaDPAT2Style& e : d.styles) {
      const auto& v = e.bytes;
      s.styles_->push_back(DrawStyle{{v[1], v[2], v[3], v[4]}, v[5], v[6], v[8], v[9]});
    }
    std::size_t first = 0;
    // Only the first entry can be the default here, and the walk over the levels then starts after
    // it.
    if (!d.styles.empty() && d.styles[0].bytes[0] == 0xFF) {
      s.defaultStyle_ = &(*s.styles_)[0];
      first = 1;
    }
    b.finishFallback();

    // Rules 1 and 2 divide the kinds without overlap: kind 6 falls under 1, kind 13 under 2.
    auto kindCovered = [&](std::uint8_t rule, std::uint8_t kind) {
      if (rule == 0) return true;
      if (rule == 1) return kind == 0 || kind == 1 || kind == 6 || kind == 7;
      if (rule == 2) return (kind >= 2 && kind <= 5) || kind > 7;
      return false;
    };
    b.scaleLevels(
        info, maxScale, first, [&](std::size_t j) { return d.styles[j].bytes[0]; },
        [&](ScaleLevel& level, std::size_t j) {
          // Later entries overwrite earlier ones, so general styles must come first: rule 0
          // followed by rule 3 for layer 4 leaves layer 4 with its own style, while the reverse
          // order loses it.
          const DrawStyle* style = &(*s.styles_)[j];
          const std::uint8_t rule = style->layerRule;
          if (rule == 0) {
            for (auto& ls : level.layerStyles) ls = style;
          } else if (rule == 1 || rule == 2) {
            for (const TerravaDPAT2Layer& l : d.layers)
              if (kindCovered(rule, l.kind)) level.layerStyles[l.layerNumber] = style;
          } else if (rule == 3) {
            // A layer number above the highest known one has no slot and is ignored.
            if (style->ruleLayer < level.layerStyles.size()) level.layerStyles[style->ruleLayer] = style;
          }
        },
        true);

    for (const TerravaDPAT2ColourSet& set : d.colourSets) {
      ColourEntry e;
      for (int k = 0; k < 16; ++k) {
        const auto& c = set.colours[k];
        // Only exact white is altered, to the same value colourOfWord uses; 255, 255, 254 passes
        // unchanged.
        e[k] = (c.red == 255 && c.green == 255 && c.blue == 255) ? paletteRgb(254, 254, 254)
                                                                 : paletteRgb(c.red, c.green, c.blue);
      }
      s.colours_.push_back(e);
    }
    for (const TerravaDPAT2PatternSet& set : d.patternSets) {
      PatternEntry entry;
      for (int k = 1; k < 16; ++k) entry[k] = std::make_unique<PatternBrush>(PatternBrush{set.patterns[k]});
      s.patterns_.push_back(std::move(entry));
    }
    s.pens_.assign(d.lineSetCount, standardPenEntry());

    glyphs.build(d);
    return out;
  } catch (const std::bad_alloc&) {
    throw PictoraException(PictoraException::NoMemory);
  }
}

// Versions other than 2.0 to 2.2 are refused before a style table is fetched, since the minor
// version decides which of the two table forms is asked for.
std::unique_ptr<DisplayStyles> DisplayStyles::build(std::int16_t mapHandle, GaijiGlyphIndex& glyphs) {
  // The map information first: it builds the level table whose first row the displayable maximum
  // scale is, which is 0 until then.
  const TerravaMapInfo& info = *terrava_getMapInfo(mapHandle);
  const double maxScale = terrava_getDisplayableMaxScale(mapHandle);
  if (info.majorVersion != 2 || info.minorVersion > 2)
    throw PictoraException(PictoraException::UnknownFormatVersion);
  if (info.minorVersion == 2) return build(info, maxScale, *terrava_getDPAT2(mapHandle), glyphs);
  return build(info, maxScale, *terrava_getDPAT(mapHandle), glyphs);
}

// The substitute is static, so a reference to it stays valid; a reference to a stored entry lasts
// only as long as this object.
const ColourEntry& DisplayStyles::colourEntry(std::size_t index) const {
  static const ColourEntry black = [] {
    ColourEntry e;
    e.fill(paletteRgb(0, 0, 0));
    return e;
  }();
  return index < colours_.size() ? colours_[index] : black;
}

// Past the end every brush is null, and slot 0 is null in built entries too, so callers have to
// test before use.
const PatternEntry& DisplayStyles::patternEntry(std::size_t index) const {
  static const PatternEntry none{};
  return index < patterns_.size() ? patterns_[index] : none;
}

const PenEntry& DisplayStyles::penEntry(std::size_t index) const {
  static const PenEntry standard = standardPenEntry();
  return index < pens_.size() ? pens_[index] : standard;
}

// Leaves name untouched when the layer is not found, so the caller must preset it. If a layer is
// listed twice the first record gives the name, whereas the builds keep the kind of the last.
void DisplayStyles::layerName(std::uint8_t layer, std::string& name) const {
  if (dpat_) {
    for (const OptRecord& r : optRecords(*dpat_)) {
      if (r.layer == layer) {
        name = std::string(r.name);
        return;
      }
    }
  } else if (dpat2_) {
    for (const TerravaDPAT2Layer& l : dpat2_->layers) {
      if (l.layerNumber == layer) {
        name = l.name.substr(0, l.nameLength);
        return;
      }
    }
  }
}

}  // namespace pictora

namespace pictora {

// Clears in place and keeps the size: for layers of kinds 1, 3 and 5 a selection of 1, 1, 1
// becomes 0, 1, 0.
void DisplayStyles::keepDrawnLayers(std::vector<std::uint8_t>& selection) const {
  for (std::size_t i = 0; i < selection.size(); ++i) {
    const std::uint8_t kind = i < layerKinds_.size() ? layerKinds_[i] : kNoLayerKind;
    // Services, option symbols and option backgrounds; every other kind is read without a
    // selection or not drawn, and naming it would only make the reader read cached units again.
    if (kind != 3 && kind != 6 && kind != 7) selection[i] = 0;
  }
}

}  // namespace pictora
