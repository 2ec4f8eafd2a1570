#pragma once
// CP932 words that the postal lookups look for in zip.dat's texts.

namespace postal::words {

inline constexpr const char* kChome = "\x92\x9A\x96\xDA";               // 丁目
inline constexpr const char* kChomeClose = "\x92\x9A\x96\xDA\x81\x6A";  // 丁目）
inline constexpr const char* kChiwari = "\x92\x6E\x8A\x84";             // 地割
inline constexpr const char* kIchien = "\x88\xEA\x89\x7E";              // 一円
inline constexpr const char* kComma = "\x81\x41";                       // 、
inline constexpr const char* kBanchiNext =                              // の次に番地がくる場合
    "\x82\xCC\x8E\x9F\x82\xC9\x94\xD4\x92\x6E\x82\xAA\x82\xAD\x82\xE9\x8F\xEA\x8D\x87";
// Space, "-", and the full-width hyphen, horizontal bar and minus.
inline constexpr const char* kCodeSeparators = " -\x81\x5D\x81\x5C-\x81\x7C";

}  // namespace postal::words
