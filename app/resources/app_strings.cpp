#include "app_strings.h"

namespace orlique {

const platform::ui::StringTable& appStrings() {
  static const platform::ui::StringTable table{
      {IDS_OLE_INIT_FAILED,
       "OLE の初期化に失敗しました。 OLE ﾗｲﾌﾞﾗﾘのﾊﾞｰｼﾞｮﾝが正しいことを確認してください。"},
      {IDS_SOUTH_LATITUDE, "南緯  %3d°%02d’%04.1f”"},
      {IDS_NORTH_LATITUDE, "北緯  %3d°%02d’%04.1f”"},
      {IDS_EAST_LONGITUDE, "東経  %3d°%02d’%04.1f”"},
      {IDS_WEST_LONGITUDE, "西経  %3d°%02d’%04.1f”"},
      {IDS_WRITE_COMPLETED, "書き込み処理が完了しました"},
      {IDS_WRITE_COMPLETED_CAPTION, "完了"},
      {IDS_MAP_MODE_BUTTON, "地図範囲を選ぶ"},
      {IDS_SEARCH_MODE_BUTTON, "検索データを選ぶ"},
      {IDS_MAP_EXPORT, "地図データ切り出し"},
      {IDS_SEARCH_EXPORT, "検索データ切り出し"},
      {IDS_CARD_WRITE_PROTECTED,
       "Cardelに書き込み出来ません。誤消去防止スイッチを確認してください。\n\n※空き容量が極端に少ない場合にも"
       "、"
       "このメッセージが表示されることがあります。"},
      {IDS_CARD_WRITE_PROTECTED_CAPTION, "Cardel書き込みエラー"},
      {IDS_OTHER_USER_RUNNING, "他のユーザーがOrlique を使用しているため、起動できません。"},
      {IDS_CARD_WRITE_FAILED_CAPTION, "Cardel書き込みエラー"},
      {IDS_CARD_WRITE_FAILED,
       "Cardelの書き込みに失敗しました。\n\n※空き容量が極端に少ない場合は、記録可能容量いっぱいまで\n"
       "記録できない場合があります。"},
      {IDS_APP_TITLE, "Orlique"},
  };
  return table;
}

QString appString(unsigned id) { return appStrings().text(id); }

}  // namespace orlique
