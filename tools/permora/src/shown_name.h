#pragma once
// A name or path as a line of Permora shows it: in 「」, with every character that could break the
// line in two, move the terminal's cursor or turn the text around written out, so that a name
// cannot make the line say something else.

#include <string>

namespace permora {

// C0 controls and DEL as \xNN; C1 controls (U+0080 to U+009F), the line and paragraph separators,
// format characters (bidirectional marks, zero-width spaces and joiners, the byte order mark, soft
// hyphens, tags...), invisible fillers and variation selectors as \uNNNN (\UNNNNNNNN beyond
// U+FFFF); and any byte that is not part of a well-formed UTF-8 character (a bare 0x9B is a control
// to some terminals) as \xNN. A backslash is doubled, so that a name cannot spell out an escape of
// a character it does not hold.
std::string writtenOutName(const std::string& name);

// The same in 「」.
std::string shownName(const std::string& name);

}  // namespace permora
