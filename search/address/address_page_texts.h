#pragma once
// Texts of the address page that the window's string table does not hold (UTF-8), and the CP932
// and Unicode conversions at the page's controls.

#include <QString>
#include <string>

#include "platform/ui/cp932_text.h"

namespace search::address_texts {

inline QString chooseRadio() { return QStringLiteral("住所を選択"); }
inline QString prefectureLabel() { return QStringLiteral("都道府県："); }
inline QString cityLabel() { return QStringLiteral("市区町村："); }
inline QString townLabel() { return QStringLiteral("町域名："); }
inline QString resultLabel() { return QStringLiteral("検索結果"); }
inline QString candidateColumn() { return QStringLiteral("住所候補"); }
// The postal database's town entry that stands for every town it does not list.
inline QString notListedTown() { return QStringLiteral("以下に掲載がない場合"); }
inline constexpr const char* kDefaultPrefecture = "\x93\x8C\x8B\x9E\x93\x73";  // 東京都

using platform::ui::fromCp932;
using platform::ui::toCp932;

}  // namespace search::address_texts
