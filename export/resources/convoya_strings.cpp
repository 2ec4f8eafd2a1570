/*
 * Keeps the Japanese texts of the export user interface in one table keyed by string id, and looks
 * single texts up in it. Both functions work on that same table, so a wording is changed in one
 * place.
 */
#include "convoya_strings.h"

namespace convoya {

const platform::ui::StringTable& convoyaStrings() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. Two ids can carry the same text, as IDS_NO_CARD and IDS_CARD_NOT_INSERTED do: a new
  // wording has to go into both. IDS_PROGRESS_PERCENT is a printf pattern taking one int, where
  // the doubled sign yields a single one: 40 gives "40 %".
  static const platform::ui::StringTable table{
      {IDS_STATUS_ADDRESS_SIZE, "住所検索データを計算しています..."},
      {IDS_STATUS_FACILITY_SIZE, "施設検索データを計算しています..."},
      {IDS_STATUS_ADDRESS_WRITE, "住所検索データを書き込んでいます..."},
      {IDS_STATUS_FACILITY_WRITE, "施設検索データを書き込んでいます..."},
      {IDS_STATUS_DONE, "完了しました。"},
      {IDS_NO_CARD, "指定したドライブに記録可能なCardelがありません。"},
      {IDS_STATUS_INTERRUPTED, "処理が中断されました。"},
      {IDS_STATUS_IDLE, "待機中..."},
      {IDS_CARD_FULL, "Cardelの空き容量が足りません。"},
      {IDS_SIZE_CALCULATING, "計算中..."},
      {IDS_NO_CARD_CAPTION, "Cardel未挿入"},
      {IDS_STATUS_MAP_SIZE, "地図データを計算しています..."},
      {IDS_STATUS_MAP_WRITE, "地図データを書き込んでいます..."},
      {IDS_STATUS_FAILED, "処理に失敗しました。"},
      {IDS_NOTHING_RESERVED, "予約項目が指定されていません。"},
      {IDS_NOTHING_RESERVED_CAPTION, "予約項目の確認"},
      {IDS_SIZE_NOT_CALCULATED, "未計算"},
      {IDS_WAIT_READING_CARD, "Cardelを読み込み中..."},
      {IDS_WAIT_DELETING, "データを削除しています..."},
      {IDS_CAPACITY_NO_CARD, "未挿入"},
      {IDS_CARD_FULL_CAPTION, "空き容量不足"},
      {IDS_PANEL_TITLE, "Cardelに書き込む"},
      {IDS_SIZES_GROUP, "計算結果"},
      {IDS_NO_DRIVE_SELECTED,
       "Cardelドライブが指定されていません。\n記録可能なCardelを挿入したドライブを選択してください。"},
      {IDS_NO_DRIVE_SELECTED_CAPTION, "ドライブ未指定"},
      {IDS_DRIVE_NOT_SET, "未設定"},
      {IDS_CARD_NOT_INSERTED_CAPTION, "Cardel未挿入"},
      {IDS_CARD_NOT_INSERTED, "指定したドライブに記録可能なCardelがありません。"},
      {IDS_WAIT_PLEASE_WAIT, "しばらくお待ちください..."},
      {IDS_PROGRESS_PERCENT, "進行状況：　%d %%"},
      {IDS_PROGRESS_NO_PERCENT, "進行状況：　"},
      {IDS_STATUS_CANCELLING, "処理を中断しています..."},
      {IDS_STATUS_ADDRESS_DELETE, "住所検索データを削除しています..."},
      {IDS_STATUS_FACILITY_DELETE, "施設検索データを削除しています..."},
      {IDS_NOT_A_CARD_CAPTION, "ドライブ確認"},
      {IDS_NOT_A_CARD, "指定されたドライブはCardelではない可能性があります。\n処理を続けますか？"},
      {IDS_STOP_TAKES_LONG, "Cardelが応答しません。閉じるとOrliqueを終了し、Cardelは次回の起動時に元に戻します。"},
  };
  return table;
}

QString convoyaString(unsigned id) { return convoyaStrings().text(id); }

}  // namespace convoya
