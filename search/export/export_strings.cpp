/*
 * Keeps the export's texts in one table by id and hands them out in two encodings: as a QString
 * for widgets, or as code page 932 bytes for use beside the disc's own texts. Neither function
 * takes a drive letter, so filling in a %c is left to the caller.
 */
#include "export/export_strings.h"

#include "platform/text.h"
#include "platform/ui/string_table.h"

namespace searchexport {

namespace {

const platform::ui::StringTable& table() {
  // Built on the first call and kept from then on; C++ makes this initialization happen once even
  // when threads meet here, and no other static object has to be ready before it.
  static const platform::ui::StringTable strings{
      {IDS_FACILITY_COLUMN, "施設による検索"},
      {IDS_CITY_COLUMN, "住所候補"},
      {IDS_SEARCH_FAILED, "検索に失敗しました"},
      {IDS_OTHER_PRODUCT, "Kestrova"},
      {IDS_OVERWRITE_OTHER_DISC,
       "異なる地図ディスクから切り出された、同じ市区町村のデータがCardel内に存在します。\n上書きしてもよろし"
       "いですか？"},
      {IDS_SIZE_COLUMN, "サイズ"},
      {IDS_DISC_TITLE_COLUMN, "切り出し地図名"},
      {IDS_NOT_CALCULATED, "未計算"},
      {IDS_DELETE_ALL_CONFIRM, "ドライブ %cのCardel内の検索データを\nすべて消去します。実行しますか？"},
      {IDS_DATA_NAME_COLUMN, "データ名"},
      {IDS_MAP_LABEL, "地図："},
      {IDS_CARD_NAME, "Cardel"},
      {IDS_SELECTION_CAPTION, "選択項目の確認"},
      {IDS_DELETE_ONLY_CARD_FILES, "削除予約は、既にCardel内に保存されている\nデータにのみ指定できます。"},
      {IDS_TAKE_BACK_ONLY_RESERVED,
       "予約取り消しは、切り出し予約、または、削除予約した項目にのみ\n指定できます。"},
      {IDS_NO_DATA_CAPTION, "データがありません"},
      {IDS_NOTHING_TO_DELETE, "ドライブ%cのCardel内には、\n削除するデータが見つかりません。"},
      {IDS_DELETE_CAPTION, "削除の確認"},
      {IDS_OVERWRITE_CAPTION, "上書きの確認"},
      {IDS_DAMAGED_CARD_FILES, "Cardel内の次の検索データは壊れているため、読み飛ばしました。"},
      {IDC_ADDRESS_FRAME, "住所検索データ"},
      {IDC_FACILITY_FRAME, "施設検索データ"},
      {IDC_RESET, "最初に戻す"},
      {IDC_NO_SEARCH_DATA, "この地図ディスクには、検索データがありません。"},
      {IDC_PREFECTURE_LABEL, "都道府県："},
      {IDC_FACILITY_LABEL, "カテゴリ："},
      {IDC_SELECT_ALL, "すべて選択"},
      {IDC_RESERVE, "予約"},
      {IDC_RESERVE_DELETE, "削除予約"},
      {IDC_TAKE_BACK, "予約取り消し"},
  };
  return strings;
}

}  // namespace

QString exportString(unsigned id) { return table().text(id); }
// Converted anew from the table's UTF-8 on each call, so the caller owns the string it gets.
std::string exportStringCp932(unsigned id) { return platform::utf8ToCp932(table().utf8(id)); }

}  // namespace searchexport
