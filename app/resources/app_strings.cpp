/*
 * Supplies the program's texts, mostly Japanese, looked up by numeric id. One table holds the ids
 * and texts together; appString() takes a single text out of it and hands it over with its markers
 * unfilled. Many texts are templates, and two marker styles are mixed: printf conversions such as
 * %c and %02d, and numbered markers such as %1. A changed marker therefore has to be matched where
 * the text is used. Captions and messages are separate entries, so the write-protected and
 * write-failed captions read the same under different ids.
 */
#include "app_strings.h"

namespace orlique {

// The table is a local static, so it is built once, on the first call, and the language makes that
// first build thread-safe. Static objects in other source files can call this from their
// constructors without depending on the order in which those files are initialised. Later calls
// return the same object and build nothing.
const platform::ui::StringTable& appStrings() {
  // Keep a text's marker style when editing it. The coordinate texts are printf formats: 35, 5 and
  // 7.5 in IDS_NORTH_LATITUDE give 35°05’07.5”, while seconds of 59.96 would print as 60.0 with no
  // carry into the minutes. Texts with %1 and %2 suit QString::arg(), which replaces the lowest
  // number first, so IDS_CUT_WRITE_WHICH takes the start time before the map's name. Adjacent
  // literals are joined with nothing between them, so a long text may be split even inside a word.
  // A backslash in a path has to be doubled.
  static const platform::ui::StringTable table{
      {IDS_OLE_INIT_FAILED,
       "OLE の初期化に失敗しました。 OLE ﾗｲﾌﾞﾗﾘのﾊﾞｰｼﾞｮﾝが正しいことを確認してください。"},
      {IDS_SOUTH_LATITUDE, "南緯  %3d°%02d’%04.1f”"},
      {IDS_NORTH_LATITUDE, "北緯  %3d°%02d’%04.1f”"},
      {IDS_TAB_LEGEND, "説明"},
      {IDS_TAB_SEARCH, "地点検索"},
      {IDS_TAB_INFO, "情報表示"},
      {IDS_EAST_LONGITUDE, "東経  %3d°%02d’%04.1f”"},
      {IDS_WEST_LONGITUDE, "西経  %3d°%02d’%04.1f”"},
      {IDS_WRITE_COMPLETED, "書き込み処理が完了しました"},
      {IDS_WRITE_COMPLETED_CAPTION, "完了"},
      {IDS_DELETE_ALL_MAPS, "ドライブ %cのCardel内の地図データを\nすべて消去します。実行しますか？"},
      {IDS_DESCRIBE_RESERVE, "地図上のメッシュを、\n[切り出し予約]状態にします。"},
      {IDS_DESCRIBE_ERASE,
       "[切り出し予約]メッシュを解除します。\nまた[切り出し済み]メッシュは[削除\n予約]の状態になります。"},
      {IDS_DESCRIBE_SCROLL, "地図をスクロールする場合に選択\nします。ドラッグする方向に地図が\n移動します。"},
      {IDS_DESCRIBE_ZOOM,
       "地図をズームする場合に選択します。\n左クリック/ドラッグで拡大、\n右クリック/ドラッグで縮小します。"},
      {IDS_DESCRIBE_TOOLS, "ボタンでカーソルを指定して、\nエリアの編集を行います。"},
      {IDS_MAP_MODE_BUTTON, "地図範囲を選ぶ"},
      {IDS_SEARCH_MODE_BUTTON, "検索データを選ぶ"},
      {IDS_NO_MAP_DATA_CAPTION, "データがありません"},
      {IDS_NO_MAP_DATA, "ドライブ%cのCardel内には、\n削除するデータが見つかりません。"},
      {IDS_DELETE_CONFIRM_CAPTION, "削除の確認"},
      {IDS_MAPS_CANNOT_MERGE_CAPTION, "種類の異なる地図ディスク"},
      {IDS_MAPS_CANNOT_MERGE,
       "CD版から切り出した地図データと、DVD版から切り出した\n地図データは共存できません。\n\nCardel内の地図データを全て削"
       "除するか、異なる\n地図ディスクを選択し直してください。"},
      {IDS_CARD_WRITE_PROTECTED,
       "Cardelに書き込み出来ません。誤消去防止スイッチを確認してください。\n\n※空き容量が極端に少ない場合にも"
       "、"
       "このメッセージが表示されることがあります。"},
      {IDS_CARD_WRITE_PROTECTED_CAPTION, "Cardel書き込みエラー"},
      {IDS_OTHER_USER_RUNNING, "他のユーザーがOrlique を使用しているため、起動できません。"},
      {IDS_RUNNING_PROGRAM_NOT_ANSWERING,
       "Orliqueは既に起動していますが、応答がありません。\n\n応答のないOrlique%1は、"
       "システムモニターなどで終了させることができます。終了させてから、もう一度起動してください。"},
      {IDS_RUNNING_PROGRAM_PROCESS, "（プロセスID %1）"},
      {IDS_CARD_WRITE_FAILED_CAPTION, "Cardel書き込みエラー"},
      {IDS_CARD_WRITE_FAILED,
       "Cardelの書き込みに失敗しました。\n\n※空き容量が極端に少ない場合は、記録可能容量いっぱいまで\n"
       "記録できない場合があります。"},
      {IDS_HELP_CAPTION, "Orliqueの使い方"},
      {IDS_HELP_GUIDE_MISSING, "Orliqueの使い方のファイルが見つかりません。\n\n%1"},
      {IDS_HELP_NO_BROWSER,
       "Orliqueの使い方を表示するブラウザが見つかりません。\n次のファイルをブラウザで開いてください。\n\n%1"},
      {IDS_LINK_NO_BROWSER,
       "ホームページを表示するブラウザが見つかりません。\n次のアドレスをブラウザで開いてください。\n\n%1"},
      {IDS_CARD_REMOVED,
       "Cardelが抜かれたため、書き込みを中断しました。\n\n同じCardelを挿入し直してから、"
       "もう一度[書き込み実行]を行ってください。\n別のCardelを挿入すると、予約項目は解除されます。"},
      {IDS_CARD_DELETE_FAILED_CAPTION, "Cardel削除エラー"},
      {IDS_CARD_REMOVED_DELETING_MAPS,
       "Cardelが抜かれたため、削除を中断しました。\n\n同じCardelを挿入し直してから、"
       "もう一度[地図データをすべて削除]を行ってください。"},
      {IDS_CARD_REMOVED_DELETING_SEARCH,
       "Cardelが抜かれたため、削除を中断しました。\n\n同じCardelを挿入し直してから、"
       "もう一度[検索データをすべて削除]を行ってください。"},
      {IDS_CARD_CHANGED_BEFORE_DELETING,
       "Cardelが入れ替えられたため、削除を行いませんでした。\n\n"
       "挿入されているCardelの内容を確認してから、もう一度削除を行ってください。"},
      {IDS_CARD_CHANGED_BEFORE_RESERVING,
       "Cardelが入れ替えられたため、予約を行いませんでした。\n\n"
       "挿入されているCardelの内容を確認してから、もう一度予約を行ってください。"},
      {IDS_CARD_RESERVE_FAILED_CAPTION, "Cardel予約エラー"},
      {IDS_RESERVATIONS_RELEASED_FOR_ANOTHER_CARD,
       "Cardelが入れ替えられたため、予約項目を解除しました。\n\n"
       "挿入されているCardelの内容を確認してから、もう一度予約を行ってください。"},
      {IDS_RESERVATIONS_RELEASED_FOR_ANOTHER_DRIVE,
       "Cardelドライブを指定し直したため、予約項目を解除しました。\n\n"
       "挿入されているCardelの内容を確認してから、もう一度予約を行ってください。"},
      {IDS_WRITE_RECORD_UNREADABLE,
       "Cardelには中断された書き込みの記録(WRITING.DAT)がありますが、読み取れません。\n"
       "Cardel内の地図データはそのままにしてあります。\n\n"
       "[地図データをすべて削除]を行ってから、もう一度[書き込み実行]を行ってください。"},
      {IDS_CARD_STILL_CHANGING,
       "Cardelには中断された書き込みの記録(WRITING.DAT)がありますが、Cardelの内容が変化しているか、"
       "変化しなくなってからまだ間もないため、後始末をしていません。\n\n"
       "Cardelへのコピーなどをしていなければ、Cardelの内容が%1秒ほど変化しないと後始末を行いますので、"
       "しばらく待ってから、もう一度実行してください。コピーなどをしている場合は、それが終わるのを待ってください。\n"
       "待たずに書き込む場合は、[地図データをすべて削除]を行ってください。"},
      {IDS_CARD_FILE_DAMAGED,
       "Cardel内のファイルが壊れているため、処理を行えませんでした。\n\n%1\n\n"
       "ファイルのコピーが途中で終わっている可能性があります。ファイルをコピーし直すか、"
       "[地図データをすべて削除]を行ってから、もう一度実行してください。"},
      {IDS_CARD_READ_FAILED_CAPTION, "Cardel読み込みエラー"},
      {IDS_SHARED_CARD_FILE_DAMAGED,
       "Cardel内のファイルが壊れているため、処理を行えませんでした。\n\n%1\n\n"
       "このファイルには、Cardel内のほかの地図データの記録が含まれていて、その記録が読み取れないため、"
       "[地図データをすべて削除]では直せません。壊れる前のファイルをコピーし直してから、もう一度実行してください。\n"
       "コピーし直せない場合は、ほかの地図データ(\\POSITION\\VCTMAP内のフォルダ)を削除してから、"
       "[地図データをすべて削除]を行ってください。"},
      {IDS_CUT_WRITE_CAPTION, "中断された書き込み"},
      {IDS_CUT_WRITE_WHICH, "%1に始まった「%2」のCardelへの書き込みが、途中で中断されていました。"},
      {IDS_CUT_WRITE_WHICH_UNKNOWN,
       "Cardelへの書き込みが、途中で中断されていました(いつ、どの地図の書き込みかは記録されていません)。"},
      {IDS_CUT_WRITE_MAP_UNKNOWN, "名前のない地図"},
      {IDS_CUT_WRITE_FINISHED, "中断されていた書き込みを、最後まで行いました。"},
      {IDS_CUT_WRITE_UNDONE, "中断されていた書き込みを取り消して、書き込み前の状態に戻しました。"},
      {IDS_CUT_WRITE_SHEETS_TAKEN_OFF, "削除予約されていた%1メッシュを、Cardelから削除しました。"},
      {IDS_CUT_WRITE_SHEETS_WRITTEN, "切り出し予約されていた%1メッシュは、Cardelに書き込まれています。"},
      {IDS_CUT_WRITE_SHEETS_NOT_WRITTEN,
       "切り出し予約されていた%1メッシュは、Cardelに書き込まれていません。必要であれば、もう一度書き込みを行ってください。"},
      {IDS_CUT_WRITE_SHEETS_KEPT, "削除予約されていた%1メッシュは、Cardelに残っています。"},
      {IDS_CUT_WRITE_SHEETS_ON_CARD, "現在、Cardelにはこの地図の%1メッシュが書き込まれています。"},
      {IDS_CUT_WRITE_NOT_OWN,
       "Cardelには、中断された書き込みの記録(WRITING.DAT)があります。この記録は、このOrliqueが"
       "中断された書き込みを見届けたものではないため(ほかのCardelからコピーされた場合など)、"
       "後始末をしていません。\n\n%1\n%2\n\n%3\n\n"
       "Cardelへのコピーなどが終わっていれば、後始末をしてください。後始末をしますか?"},
      {IDS_CUT_WRITE_WOULD_FINISH, "後始末では、中断されていた書き込みを最後まで行います。"},
      {IDS_CUT_WRITE_WOULD_UNDO, "後始末では、中断されていた書き込みを取り消して、書き込み前の状態に戻します。"},
      {IDS_CUT_WRITE_TAKES_OFF, "後始末で、次のものがCardelから削除されます。\n%1"},
      {IDS_CUT_WRITE_TAKES_NOTHING, "後始末で削除されるのは、この記録だけです。"},
      {IDS_CUT_WRITE_MORE_FILES, "ほか%1個のファイル"},
      {IDS_CUT_WRITE_VENDOR_RECORD, "VENDER.DAT内の、この地図の記録"},
      {IDS_CUT_WRITE_REFUSED,
       "Cardelに後始末をしていない中断された書き込みの記録があるため、処理を行えませんでした。"
       "後始末をしない場合は、[地図データをすべて削除]を行うまで、このCardelには書き込めません。"},
      {IDS_CUT_WRITE_CHANGED_SINCE,
       "Cardelには、中断された書き込みの記録(WRITING.DAT)があります。中断された後で、Cardel内のファイルが"
       "書き直されているため(Cardelの内容をコピーし直した場合など)、後始末をしていません。\n\n%1\n%2\n\n%3\n\n"
       "Cardelへのコピーなどが終わっていれば、後始末をしてください。後始末をしますか?"},
      {IDS_CUT_WRITE_FILES_REWRITTEN,
       "このうち%1個のファイルは、中断された後で書き直されていますが、内容は書き込みのときのままです。"},
      {IDS_CUT_WRITE_FILES_CHANGED, "次のファイルは、中断された後で内容が変わっているため、後始末でも削除しません。\n%1"},
      {IDS_CUT_WRITE_CANNOT,
       "Cardelには、中断された書き込みの記録(WRITING.DAT)がありますが、中断された後でCardelの内容が"
       "変わっているため、後始末をすると地図データの一部だけがCardelに残ってしまいます。後始末をしていません。\n\n"
       "%1\n\n%2\n\n"
       "変わる前のファイルをコピーし直してから、もう一度書き込みを行ってください。コピーし直せない場合は、"
       "[地図データをすべて削除]を行ってから、もう一度書き込みを行ってください。"},
      {IDS_CUT_WRITE_FILES_MISSING, "中断された書き込みのファイルの一部が、Cardelにありません。"},
      {IDS_CUT_WRITE_SHEETS_AFTER, "後始末の後、Cardelにはこの地図の%1メッシュが書き込まれています。"},
      {IDS_MAPS_DELETED, "ドライブ%1のCardel内の地図データ(%2)を削除しました。"},
      {IDS_START_POSITION_DELETED, "開始位置ファイル(%1)も削除しました。"},
      {IDS_NO_MAPS_TO_DELETE, "ドライブ%1のCardel内には、削除する地図データ(%2)が見つかりませんでした。"},
      {IDS_VENDOR_LIST_LEFT,
       "ただし、次のファイルが壊れているため、その中のこの地図の記録を削除できませんでした。\n\n%1\n\n"
       "このファイルには、Cardel内のほかの地図データの記録が含まれていて、その記録が読み取れないため、"
       "[地図データをすべて削除]では直せません。壊れる前のファイルをコピーし直してください。\n"
       "コピーし直せない場合は、ほかの地図データ(\\POSITION\\VCTMAP内のフォルダ)を削除してから、"
       "もう一度[地図データをすべて削除]を行ってください。"},
      {IDS_START_POSITION_NOT_WRITTEN,
       "地図データは書き込みましたが、開始位置ファイル(LMPMAP.dat)を書き込めませんでした。\n\n"
       "Lumaraは、地図の開始位置が指定されていない状態で起動します。\n"
       "※空き容量が極端に少ない場合に、このメッセージが表示されることがあります。"},
      {IDS_APP_TITLE, "Orlique"},
      {IDS_FAILED_TO_CREATE_DOC, "空のドキュメントを作成できませんでした。"},
  };
  // The reference stays valid until static objects are destroyed at exit, so a caller may hold on
  // to it without copying the table. It is const, which keeps callers from changing the shared
  // texts through it.
  return table;
}

// Goes through appStrings(), so a first call here also builds the table. The result is the
// caller's own QString: filling its markers leaves the table's text as it was for the next use.
// The id is a plain unsigned, so an AppString enumerator converts without a cast, but the compiler
// does not check that a number is one of the enumerators. For example,
// IDS_CARD_WRITE_FAILED_CAPTION passes 61226 and yields Cardel書き込みエラー.
QString appString(unsigned id) { return appStrings().text(id); }

}  // namespace orlique
