#pragma once
// The texts the map view shows, by their string ids.

#include <QString>

namespace orlique {

inline constexpr unsigned IDS_NO_MEMORY = 1017;
inline constexpr unsigned IDS_NO_RESOURCES = 1018;
inline constexpr unsigned IDS_ERROR_CODE = 1019;
inline constexpr unsigned IDS_CDROM_READ_ERROR = 1020;
inline constexpr unsigned IDS_MAP_READ_ERROR = 1022;
inline constexpr unsigned IDS_OUTSIDE_MAP = 1024;
inline constexpr unsigned IDS_ERROR_CAPTION = 11216;
inline constexpr unsigned IDS_POSITION_ERROR_CAPTION = 11217;
inline constexpr unsigned IDS_NO_CARD_CAPTION = 61219;
inline constexpr unsigned IDS_NO_CARD = 61220;

QString viewString(unsigned id);
// "コード%c%d のエラーが起きました。..." filled in.
QString errorCodeText(char letter, unsigned long code);

}  // namespace orlique
