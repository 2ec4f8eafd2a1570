#pragma once
// The recognizer works on CP932; the cases are written in UTF-8 so that they can be read.

#include <platform/text.h>

#include <string>

namespace recognizertest {

inline std::string sj(const std::string& utf8) { return platform::utf8ToCp932(utf8); }
inline std::string u8(const std::string& cp932) { return platform::cp932ToUtf8Lossy(cp932); }

}  // namespace recognizertest
