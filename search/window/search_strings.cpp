/*
 * Looks up the search window's Japanese texts by numeric id in one table, and builds the line that
 * reports how many results were found.
 */
#include "window/search_strings.h"

#include "platform/ui/string_table.h"

namespace search {

QString searchString(unsigned id) {
  // A function-local static: built on the first call and reused by later ones. A new id needs a
  // row here as well as its value in the enum.
  static const platform::ui::StringTable table{
      {IDS_TYPED_LINE_DISC, "住所・電話番号・郵便番号を入力"},
      {IDS_TYPED_LINE_POSTAL, "住所・郵便番号を入力"},
      {IDS_NOT_RECOGNISED, "住所、郵便番号、電話番号の判断がつきません"},
      {IDS_POSTAL_NOT_FOUND, "該当する郵便番号がみつかりません"},
      {IDS_COLUMN_NAME, "名称"},
      {IDS_COLUMN_TEL, "TEL"},
      {IDS_COLUMN_ADDRESS, "住所"},
      {IDS_COLUMN_COMMENT, "コメント"},
      {IDS_SEARCH_BUTTON, "検索"},
      {IDS_ABORT_BUTTON, "中止"},
      {IDS_BY_ADDRESS, "住所による検索"},
      {IDS_BY_FACILITY, "施設による検索"},
      {IDS_SEARCH_ERROR, "検索エラー"},
      {IDS_KESTROVA, "Kestrova"},
      {IDS_POSTAL_AREA_UNKNOWN, "入力された郵便番号の地域が特定できません"},
      {IDS_NO_SEARCH_MAP, "地点検索をサポートしている検索地図がありません。"},
      {IDS_NO_TELEPHONE_SEARCH, "Kestrovaは電話番号検索をサポートしていません。"},
      {IDS_SHOW_POSITION, "位置確認"},
      {IDS_LABEL_CATEGORY, "カテゴリ："},
      {IDS_LABEL_SUBCATEGORY, "サブカテゴリ："},
      {IDS_LABEL_PREFECTURE, "都道府県："},
      {IDS_LABEL_RESULTS, "検索結果"},
  };
  return table.text(id);
}

// The count replaces %1, so 12 gives "該当件数 12件".
QString statusFound(int count) { return QStringLiteral("該当件数 %1件").arg(count); }

}  // namespace search
