#pragma once
// The search window's texts by resource id (UTF-8), and the status texts its pages show.

#include <QString>

namespace search {

enum SearchStringId : unsigned {
  IDS_POSTAL_NOT_FOUND = 4647,     // "該当する郵便番号がみつかりません"
  IDS_COLUMN_NAME = 4648,          // "名称"
  IDS_COLUMN_TEL = 4650,           // "TEL"
  IDS_COLUMN_ADDRESS = 4652,       // "住所"
  IDS_COLUMN_COMMENT = 4654,       // "コメント"
  IDS_TYPED_LINE_DISC = 4644,      // "住所・電話番号・郵便番号を入力"
  IDS_TYPED_LINE_POSTAL = 4645,    // "住所・郵便番号を入力"
  IDS_NOT_RECOGNISED = 4646,       // "住所、郵便番号、電話番号の判断がつきません"
  IDS_SEARCH_BUTTON = 4662,        // "検索"
  IDS_ABORT_BUTTON = 4664,         // "中止"
  IDS_BY_ADDRESS = 4666,           // "住所による検索"
  IDS_BY_FACILITY = 4668,          // "施設による検索"
  IDS_SEARCH_ERROR = 4672,         // "検索エラー"
  IDS_KESTROVA = 4678,             // "Kestrova"
  IDS_POSTAL_AREA_UNKNOWN = 4682,  // "入力された郵便番号の地域が特定できません"
  IDS_NO_SEARCH_MAP = 4686,  // "地点検索をサポートしている検索地図がありません。"
  IDS_NO_TELEPHONE_SEARCH = 4689,  // "Kestrovaは電話番号検索をサポートしていません。"
  IDS_SHOW_POSITION = 4706,        // "位置確認"
  IDS_LABEL_CATEGORY = 4759,       // "カテゴリ："
  IDS_LABEL_SUBCATEGORY = 4760,    // "サブカテゴリ："
  IDS_LABEL_PREFECTURE = 4761,     // "都道府県："
  IDS_LABEL_RESULTS = 4762,        // "検索結果"
};

QString searchString(unsigned id);

// Status texts of the pages.
inline QString statusSearching() { return QStringLiteral("検索中..."); }
inline QString statusFailed() { return QStringLiteral("検索に失敗しました"); }
inline QString statusNothingFound() { return QStringLiteral("該当項目はありません"); }
inline QString statusAborted() { return QStringLiteral("検索を中止しました"); }
// "該当件数 %d件".
QString statusFound(int count);

}  // namespace search
