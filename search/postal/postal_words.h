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
inline constexpr const char* kNotListed =  // 以下に掲載がない場合
    "\x88\xC8\x89\xBA\x82\xC9\x8C\x66\x8D\xDA\x82\xAA\x82\xC8\x82\xA2\x8F\xEA\x8D\x87";
// Words that mark a town entry which is no place to choose: buildings, floors, notes.
inline constexpr const char* kBuilding = "\x83\x72\x83\x8B";       // ビル
inline constexpr const char* kTower = "\x83\x5E\x83\x8F\x81\x5B";  // タワー
inline constexpr const char* kNumberFollows =                      // 次に番地がくる場合
    "\x8E\x9F\x82\xC9\x94\xD4\x92\x6E\x82\xAA\x82\xAD\x82\xE9\x8F\xEA\x8D\x87";
inline constexpr const char* kParenOpen = "\x81\x69";                   // （
inline constexpr const char* kParenClose = "\x81\x6A";                  // ）
inline constexpr const char* kBreakwater = "\x96\x68\x94\x67\x92\xE7";  // 防波堤
inline constexpr const char* kPremises = "\x8D\x5C\x93\xE0";            // 構内
inline constexpr const char* kFloor = "\x8A\x4B";                       // 階
// Space, "-", and the full-width hyphen, horizontal bar and minus.
inline constexpr const char* kCodeSeparators = " -\x81\x5D\x81\x5C-\x81\x7C";

}  // namespace postal::words
