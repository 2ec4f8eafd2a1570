/*
 * Builds the fixed layouts of the volume manager's dialogs: one to choose a map, two notices about
 * a map disc and two about read errors. Small helpers turn UTF-8 literals and coordinates into
 * control records, and each public function passes a list of them to the common builder. Each
 * layout is a function-local static, built on the first call and shared by reference afterwards.
 */
#include "volume_templates.h"

namespace discora {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;
using platform::ui::IDC_STATIC;
using platform::ui::IDI_EXCLAMATION;

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

// The font is the same for all dialogs, so only size, controls and styles vary. Styles stay 0
// unless given; only volumeSelectTemplate passes one.
DialogTemplate dialog(int id, const char* caption, int width, int height,
                      std::vector<ControlTemplate> controls, unsigned styles = 0) {
  return DialogTemplate{id,     u8(caption),        u8("ＭＳ Ｐゴシック"), 9, QSize(width, height),
                        styles, std::move(controls)};
}

// The id stays 1 whatever the caption says: mapDiscEjectedTemplate gives its own text, and the
// button is still the one with id 1.
ControlTemplate okButton(int x, int y, const char* text = "OK") {
  return {ControlKind::DefPushButton, 1, u8(text), QRect(x, y, 50, 14), platform::ui::kTabStop};
}

// One control holds one row. A sentence that needs two rows is split by hand over two calls, so a
// change of wording may mean moving the break too.
ControlTemplate text(int x, int y, int w, int h, const char* caption) {
  return {ControlKind::Text, IDC_STATIC, u8(caption), QRect(x, y, w, h)};
}

ControlTemplate exclamation(int x, int y) {
  return {ControlKind::Icon, IDC_STATIC, {}, QRect(x, y, 20, 20), 0, IDI_EXCLAMATION};
}

}  // namespace

const DialogTemplate& volumeSelectTemplate() {
  // The combo box is 82 high in a dialog of 69 because, as usual in Windows templates, its height
  // includes the dropped list.
  static const DialogTemplate t =
      dialog(IDD_VOLUME_SELECT, "地図の指定", 187, 69,
             {{ControlKind::GroupBox, IDC_STATIC, u8("Lumara専用マップ"), QRect(7, 7, 173, 36)},
              // The template also asks for sorting, which this control does not do: items keep their order.
              {ControlKind::ComboBoxEx,
               IDC_VOLUME_LIST,
               {},
               QRect(15, 20, 159, 82),
               platform::ui::kTabStop | platform::ui::kVScroll | platform::ui::kSort},
              okButton(72, 50),
              {ControlKind::PushButton, 2, u8("キャンセル"), QRect(129, 50, 50, 14), platform::ui::kTabStop}},
             platform::ui::kSystemMenu);
  return t;
}

const DialogTemplate& mapDiscEjectedTemplate() {
  static const DialogTemplate t =
      dialog(IDD_MAP_DISC_EJECTED, "地図排出", 146, 49,
             {okButton(48, 31, "地図を閉じる"), text(33, 7, 103, 9, "地図ディスクが抜かれました。"),
              exclamation(8, 7), text(33, 17, 109, 10, "地図ディスクを挿入してください。")});
  return t;
}

const DialogTemplate& mapDiscMissingTemplate() {
  // The second sentence runs over the rows at y 17 and 28; the button starts at 43, below the last
  // row's end at 38.
  static const DialogTemplate t =
      dialog(IDD_MAP_DISC_MISSING, "地図未挿入エラー", 212, 61,
             {okButton(81, 43), text(34, 7, 109, 9, "地図ディスクが見つかりません。"), exclamation(7, 7),
              text(35, 17, 173, 10, "CD-ROMドライブにOrliqueに対応した"),
              text(34, 28, 165, 10, "地図ディスクを入れてください。")});
  return t;
}

const DialogTemplate& dataReadErrorTemplate() {
  static const DialogTemplate t =
      dialog(IDD_DATA_READ_ERROR, "読込エラー", 267, 53,
             {okButton(108, 35),
              text(34, 7, 219, 8, "地図データの読込エラーが生じたため、アプリケーションを終了します。"),
              text(34, 18, 226, 10, "地図データが壊れているか、HDあるいはHDドライブに異常があります。"),
              exclamation(9, 7)});
  return t;
}

const DialogTemplate& discReadErrorTemplate() {
  static const DialogTemplate t =
      dialog(IDD_DISC_READ_ERROR, "読込エラー", 258, 61,
             {okButton(104, 43),
              text(34, 7, 217, 8, "CD-ROMの読込エラーが生じたため、アプリケーションを終了します。"),
              text(33, 18, 218, 8, "地図ディスクが抜かれたか、CD-ROMあるいはCD-ROMドライブに"),
              text(33, 29, 102, 10, "異常があります。"), exclamation(9, 11)});
  return t;
}

}  // namespace discora
