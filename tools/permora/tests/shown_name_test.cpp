#include "shown_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A character that shows nothing, or shows as another one does, cannot pass in a name for what it
// looks like: blanks other than the plain space, invisible letters and fillers, marks drawn over
// the character before them, slashes and dots that are none (wide ones too), and the corner
// brackets the line puts around a name. Letters, the katakana that looks like a slash among them,
// accents and the wide letters of Japanese text stay as they are.
TEST(ShownName, CharactersThatShowNothingOrLookLikeOthersAreWrittenOut) {
  struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"a\u17b4b\u17b5c", "a\\u17b4b\\u17b5c"},  // Khmer vowels that show nothing
      {"a\u00a0b", "a\\u00a0b"},                 // no-break space
      {"\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a",
       "\\u2000\\u2001\\u2002\\u2003\\u2004\\u2005\\u2006\\u2007\\u2008\\u2009\\u200a"},
      {"\u202f\u205f\u3000\u1680",
       "\\u202f\\u205f\\u3000\\u1680"},  // narrow, mathematical, ideographic, ogham
      {"\u2800\u3164\uffa0\u115f", "\\u2800\\u3164\\uffa0\\u115f"},  // a blank braille cell, Hangul fillers
      {"x\u0338y\u20d2", "x\\u0338y\\u20d2"},                        // strokes drawn over the letter before
      {"home\u2215alice\u2044bob\u29f8x", "home\\u2215alice\\u2044bob\\u29f8x"},  // slashes that are none
      {"\u2571\u27cb\u1735\u2f03\uff0f", "\\u2571\\u27cb\\u1735\\u2f03\\uff0f"},
      {"\u2024\u2025\u2026\uff0e\ua4f8\ufe52", "\\u2024\\u2025\\u2026\\uff0e\\ua4f8\\ufe52"},  // dots that are none
      {"a\u300db\u300cc\uff63", "a\\u300db\\u300cc\\uff63"},    // the brackets around a name
      {"\u0378\ue000\U000f0000", "\\u0378\\ue000\\U000f0000"},  // no character yet, private use
      {"\u200b\u2060\ufe0f\U000e0041", "\\u200b\\u2060\\ufe0f\\U000e0041"},
      // Stay: Japanese, wide letters, accented letters precomposed or not, letters of other scripts.
      {"地図／ﾏｯﾌﾟ　ノート丿ﾉ。・", "地図\\uff0fﾏｯﾌﾟ\\u3000ノート丿ﾉ。・"},
      {"caf\u00e9 cafe\u0301 \u0430\u03b1", "caf\u00e9 cafe\u0301 \u0430\u03b1"},
      {"\U0001f5fe", "\U0001f5fe"},
  };
  for (const auto& c : cases) EXPECT_EQ(permora::writtenOutName(c.name), c.shown) << c.shown;
}

}  // namespace
