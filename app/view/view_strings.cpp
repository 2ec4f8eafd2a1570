/*
 * Looks up the Japanese message texts by numeric id and fills in the one that takes parameters. An
 * id without a text gives a null QString.
 */
#include "view_strings.h"

#include <cstdint>

namespace orlique {

QString viewString(unsigned id) {
  switch (id) {
    case IDS_NO_MEMORY:
      return QString::fromUtf8("メモリが足りないため、実行できません。");
    case IDS_NO_RESOURCES:
      return QString::fromUtf8("システムリソースが足りないため、実行できません。");
    case IDS_ERROR_CODE:
      // errorCodeText searches for "%c%d" as one piece, so the two placeholders must stay adjacent
      // and in this order.
      return QString::fromUtf8("コード%c%d のエラーが起きました。\nアプリケーションを終了します。");
    case IDS_CDROM_READ_ERROR:
      return QString::fromUtf8(
          "CD-ROMの読み込みエラーが生じたため、アプリケーションを終了します。\n地図ディスクが抜かれたか、CD-"
          "ROMあるいはCD-ROMドライブ\nに異常があります。");
    case IDS_MAP_READ_ERROR:
      return QString::fromUtf8(
          "地図データの読込みエラーが生じたため、アプリケーションを終了します。\n地図データが壊れているか、HD"
          "あるいはHDドライブに異常があります。");
    case IDS_OUTSIDE_MAP:
      return QString::fromUtf8(
          "現在開いている地図の収録外のため、\nまたは、縮尺が小さ過ぎるため実行できません。");
    case IDS_ERROR_CAPTION:
      return QString::fromUtf8("エラー");
    case IDS_POSITION_ERROR_CAPTION:
      return QString::fromUtf8("位置確認エラー");
    case IDS_NO_CARD_CAPTION:
      return QString::fromUtf8("Cardel未挿入");
    case IDS_NO_CARD:
      return QString::fromUtf8("指定したドライブに記録可能なCardelがありません。");
    default:
      return {};
  }
}

// Letter and number are joined without a space, and the code is cut to 32 bits and read as signed:
// 'A' with 0xFFFFFFFF gives "A-1".
QString errorCodeText(char letter, unsigned long code) {
  QString text = viewString(IDS_ERROR_CODE);
  // %d of a 32-bit notice word: its signed value.
  text.replace("%c%d", QString(QChar(letter)) + QString::number(std::int32_t(std::uint32_t(code))));
  return text;
}

}  // namespace orlique
