#pragma once
// A name or path as a line of Permora shows it: in 「」, with every character that could break the
// line in two, move the terminal's cursor, turn the text around, show nothing or pass for another
// written out, so that a name cannot make the line say something else.

#include <string>

namespace permora {

// C0 controls and DEL as \xNN; C1 controls (U+0080 to U+009F), the line and paragraph separators,
// format characters (bidirectional marks, zero-width spaces and joiners, the byte order mark, soft
// hyphens, tags...), every other character that shows nothing (fillers, variation selectors,
// invisible vowels), every blank but the plain space (the no-break space, the ideographic space and
// their kin), marks drawn over the character before them, every character but a letter that
// Unicode's data on look-alikes shows as slashes and full stops alone (passing for "/", "." or
// ".."), the corner brackets around a name, and code points with no character yet or of private
// use as \uNNNN (\UNNNNNNNN beyond U+FFFF); and any byte that is not part of a well-formed UTF-8
// character (a bare 0x9B is a control to some terminals) as \xNN. A backslash is doubled, so that
// a name cannot spell out an escape of a character it does not hold. Letters stay, those of one
// script that look like another's and those that look like a slash (the katakana "ノ"): writing
// them out would write out whole words.
std::string writtenOutName(const std::string& name);

// The same in 「」.
std::string shownName(const std::string& name);

}  // namespace permora
