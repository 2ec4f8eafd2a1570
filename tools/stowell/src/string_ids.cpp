/*
 * Holds the program's fixed Japanese texts and hands them out by number.
 */
#include "string_ids.h"

#include <unordered_map>

namespace stowell {

// The table is built once, at the first call, and not changed after, so calls from several threads
// can share it. Blanks and line ends at the edge of a text belong to it: callers join names
// straight on, so trimming them would run a heading into the name that follows.
std::string loadString(int id) {
  static const std::unordered_map<int, const char*> texts = {
      {61204, "インストール予約リスト"},
      {61205, "Cardel内容"},
      {61206, "ファイル名"},
      {61207, "サイズ[KB]"},
      {61208, "格納先フォルダ"},
      {61209, "ファイル名"},
      {61210, "サイズ[KB]"},
      {61211, "入力されたデータは Palm 用ファイルではありません。"},
      {61212, "下記のファイルがすでに存在します。\n\n"},
      {61213, "下記のフォルダは存在しません。作成しますか？\n\n"},
      {61214,
       "すべての Palm ファイル形式|*.prc;*.pdb;*.pqa;*.pnc;*.scp|Palm Applications(*.prc)|*.prc|Palm "
       "Databases(*.pdb)|*.pdb|Palm Query Application(*.pqa)|*.pqa|Palm Network Configuration "
       "Files(*.pnc)|*.pnc|Palm Network Script Files(*.scp)|*.scp||"},
      {61216, "Cardelが認識できません"},
      {61217, "下記のファイルをインストールしました。\n\n"},
      {61218, "削除するファイルを選択して下さい。     "},
      {61221, " は既に登録済みです。"},
      {61222, "フォルダ作成に失敗しました。    \n書き込み許可がありません。"},
      {61223, "設定を初期状態に戻しますか？          "},
      {61224, "削除する項目を選択して下さい。"},
      {61225, "この設定を削除しますか？              \n\n"},
      {61226, "  アプリケーション: "},
      {61227, "  Creator ID      : "},
      {61228, "  格納先フォルダ  : "},
      {61229, "アプリケーション名"},
      {61230, "Creator ID"},
      {61231, "格納先フォルダ名"},
      {61232, "アプリケーション名を入力して下さい。    "},
      {61233, "Creator ID を入力して下さい。    "},
      {61234, "正しい Creator ID を入力して下さい。    "},
      {61235, "コピー先フォルダを選択して下さい。    "},
      {61236, "コピー先フォルダを選択して下さい    "},
      {61237, "この Creator ID は既に登録済みです。  "},
      {61238, "Cardelを認識出来ません。      "},
      {61239, "使用するドライブを選択して下さい。 "},
      {61240, "ドライブ名"},
      {61241, "Cardelを認識出来ません。    "},
      {61242, " のインストール予約をキャンセルしますか？"},
      {61243, "再試行しますか？"},
  };
  const auto it = texts.find(id);
  // A number without an entry gives an empty string, not an error, so a missing text shows only as
  // a gap in the box. The caller gets its own copy and may change it.
  return it == texts.end() ? std::string() : it->second;
}

}  // namespace stowell
