// The volume dialogs: the choice list and its results, its refresh on disc changes, and every
// dialog laid out as its template says.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "../dialogs/disc_dialogs.h"
#include "../dialogs/volume_select_dialog.h"
#include "../dialogs/volume_templates.h"
#include "../manager/volume_manager_impl.h"
#include "platform/ui/dialog_template.h"
#include "volume_fixture.h"

namespace voltest {
namespace {

using platform::DBT_DEVICEARRIVAL;
using platform::DBT_DEVICEREMOVECOMPLETE;

// Gives null if the control is not a combo box.
QComboBox* choiceList(QDialog& d) { return qobject_cast<QComboBox*>(platform::ui::findControl(&d, 8269)); }

// The id must belong to a push button, as the cast result is used directly. The click is delivered
// before the call returns, so the dialog has already reacted.
void clickButton(QDialog& d, int id) {
  qobject_cast<QPushButton*>(platform::ui::findControl(&d, id))->click();
}

struct Choice {
  short kind = -1;
  unsigned short discCode = 0;
  char* mapPath = nullptr;
  char* infoPath = nullptr;
  // The paths come from SelectVolume as char arrays that the caller must free. This is why
  // choose() hands the result out in a unique_ptr: a copied Choice would free them twice.
  ~Choice() {
    delete[] mapPath;
    delete[] infoPath;
  }
};

// Runs the choice dialog with `act` answering it.
std::unique_ptr<Choice> choose(const std::function<void(QDialog&)>& act) {
  // SelectVolume runs its dialog modally and returns after it closes, so the hook must be set
  // beforehand; it passes the open dialog to act.
  platform::ui::ScopedModalHook hook(act);
  auto choice = std::make_unique<Choice>();
  VolumeManager::SoleInstance.SelectVolume(&choice->kind, &choice->discCode, &choice->mapPath,
                                           &choice->infoPath);
  return choice;
}

class VolumeDialogTest : public VolumeTest {
 protected:
  // KANTO in Q (open), TOHOKU in R; the pack folder holds an information pack, a map pack and
  // a map-and-information pack, in that order.
  void standardSetup() {
    setDrives({{'Q', makeDisc("KANTO")}, {'R', makeDisc("TOHOKU")}});
    makePack("5kinki.if", "KINKI", true);
    makePack("5kinki.mf", "KINKI");
    makePack("7kyushu.ff", "KYUSHU", true);
    // The order here fixes the positions that the tests expect as values: 0 for the information
    // pack, 1 for Kinki and 2 for Kyushu. The blanks after Kinki must not show in the list.
    writePackIndex({{"Kinki info", "5kinki.if"}, {"Kinki   ", "5kinki.mf"}, {"Kyushu", "7kyushu.ff"}});
    // An open disc gives the list its starting row and lets the tests tell choosing it again from
    // a real change.
    ASSERT_TRUE(program_.openDisc(codeOf('Q')));
  }
};

TEST_F(VolumeDialogTest, TheChoiceListShowsDiscsAndMapPacksWithTheirIconsAndTheOpenDiscChosen) {
  standardSetup();
  QStringList texts;
  std::vector<int> images, values;
  int current = -1;
  QImage discIcon, packIcon;
  // Texts, roles and icons are copied while the dialog is open and checked after it has closed.
  auto choice = choose([&](QDialog& d) {
    QComboBox* list = choiceList(d);
    for (int i = 0; i < list->count(); ++i) {
      texts << list->itemText(i);
      // Row 0 stands for no map and has no image or value to compare, so -1 is recorded in its
      // place.
      images.push_back(i ? list->itemData(i, discora::VolumeSelectDialog::kImageRole).toInt() : -1);
      values.push_back(i ? list->itemData(i, discora::VolumeSelectDialog::kValueRole).toInt() : -1);
    }
    current = list->currentIndex();
    // Row 1 is the first disc and row 3 the first pack. A fixed format keeps the alpha channel for
    // the pixel checks below.
    discIcon = list->itemIcon(1).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    packIcon = list->itemIcon(3).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    clickButton(d, platform::ui::IDCANCEL);
  });

  EXPECT_EQ(texts,
            (QStringList{QString::fromUtf8("― 選択されていません ―"), "KANTO", "TOHOKU", "Kinki", "Kyushu"}));
  // Image 0 marks a disc and 1 a pack.
  EXPECT_EQ(images, (std::vector<int>{-1, 0, 0, 1, 1}));
  // Pack values are positions in the whole pack list: the information pack counts.
  EXPECT_EQ(values, (std::vector<int>{-1, codeOf('Q'), codeOf('R'), 1, 2}));
  EXPECT_EQ(current, 1);
  // The icons keep their key colour transparent and differ from each other.
  EXPECT_EQ(qAlpha(discIcon.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(packIcon.pixel(0, 0)), 0);
  EXPECT_EQ(discIcon.pixel(3, 7), qRgb(200, 200, 216));
  EXPECT_EQ(packIcon.pixel(3, 7), qRgb(250, 240, 200));
  EXPECT_EQ(choice->kind, kVolumeUnchanged) << "cancelled";
}

TEST_F(VolumeDialogTest, TheChoiceReportsKindCodeAndPaths) {
  standardSetup();
  // Each call runs a fresh dialog and presses OK on the given row: 0 is no map, 1 and 2 the discs,
  // 3 and 4 the packs.
  auto pick = [&](int index) {
    return choose([index](QDialog& d) {
      choiceList(d)->setCurrentIndex(index);
      clickButton(d, platform::ui::IDOK);
    });
  };
  EXPECT_EQ(pick(1)->kind, kVolumeUnchanged) << "the open disc chosen again";
  EXPECT_EQ(pick(0)->kind, kVolumeNone) << "the entry for no map";
  auto disc = pick(2);
  EXPECT_EQ(disc->kind, kVolumeMapDisc);
  EXPECT_EQ(disc->discCode, codeOf('R'));
  EXPECT_EQ(disc->mapPath, nullptr);
  auto pack = pick(3);
  ASSERT_EQ(pack->kind, kVolumeDataPack);
  EXPECT_STREQ(pack->mapPath, (installPacks_ / "5kinki.mf").c_str());
  // The list shows just the map pack, yet the result also names its information pack, found as the
  // companion with the same title.
  EXPECT_STREQ(pack->infoPath, (installPacks_ / "5kinki.if").c_str());
  auto combined = pick(4);
  ASSERT_EQ(combined->kind, kVolumeDataPack);
  // The .ff pack holds both map and information, so it is reported as its own companion.
  EXPECT_STREQ(combined->infoPath, combined->mapPath);

  // With the pack open, the pack is what the list starts on.
  program_.closeDocument();
  ASSERT_TRUE(program_.openPack((installPacks_ / "5kinki.mf").string(), ""));
  int current = -1;
  auto again = choose([&](QDialog& d) {
    current = choiceList(d)->currentIndex();
    clickButton(d, platform::ui::IDOK);
  });
  // Row 3 is the Kinki pack, which is open now, so confirming it reports no change, as with the
  // open disc above.
  EXPECT_EQ(current, 3);
  EXPECT_EQ(again->kind, kVolumeUnchanged);
}

TEST_F(VolumeDialogTest, WithNothingToChooseTheListSaysSoAndIsDisabled) {
  QString text;
  bool enabled = true;
  // No discs or packs are set up, so even OK must leave the volume as it is.
  auto choice = choose([&](QDialog& d) {
    text = choiceList(d)->currentText();
    enabled = choiceList(d)->isEnabled();
    clickButton(d, platform::ui::IDOK);
  });
  EXPECT_EQ(text, QString::fromUtf8("― 選択可能な地図がありません ―"));
  EXPECT_FALSE(enabled);
  EXPECT_EQ(choice->kind, kVolumeUnchanged);
}

TEST_F(VolumeDialogTest, RemovingADiscWhileChoosingRefreshesTheListAndItsStart) {
  standardSetup();
  int countAfter = -1, currentAfter = -1;
  auto choice = choose([&](QDialog& d) {
    choiceList(d)->setCurrentIndex(2);  // TOHOKU, which is then taken out
    // The drives are changed before the notice goes out, because the refresh that the notice sets
    // off looks at them.
    setDrives({{'Q', discs_ / "KANTO"}, {'R', {}}});
    notice(DBT_DEVICEREMOVECOMPLETE, "R");
    countAfter = choiceList(d)->count();
    currentAfter = choiceList(d)->currentIndex();
    clickButton(d, platform::ui::IDOK);
  });
  // Five rows less TOHOKU leave four: no map, KANTO and the two packs. The selected row is gone,
  // so the selection returns to the open disc.
  EXPECT_EQ(countAfter, 4);
  EXPECT_EQ(currentAfter, 1) << "back on the open disc";
  EXPECT_EQ(choice->kind, kVolumeUnchanged);
  EXPECT_TRUE(program_.log.empty());
}

TEST_F(VolumeDialogTest, ADiscArrivingWhileChoosingWithNothingOpenIsOpenedAndEndsTheChoice) {
  std::filesystem::path kanto = makeDisc("KANTO");
  setDrives({{'Q', {}}});
  // No button is pressed here: the arriving disc itself has to end the choice.
  auto choice = choose([&](QDialog&) {
    setDrives({{'Q', kanto}});
    notice(DBT_DEVICEARRIVAL, "Q");
  });
  EXPECT_EQ(choice->kind, kVolumeUnchanged);
  // The disc is opened once. A second log entry would mean that the arrival and the end of the
  // dialog had both acted on it.
  EXPECT_EQ(program_.log.size(), 1u);
  EXPECT_TRUE(program_.documentOpen);
}

// ---- Layout ----

struct Placed {
  QString text;  // empty: find by id
  int id;
  QRect units;
};

// Looks for a label, group box or button with exactly this text, and goes by id when the text is
// empty. With a text given, the id serves just the failure messages.
QWidget* findPlaced(QDialog& dialog, const Placed& p) {
  if (p.text.isEmpty()) return platform::ui::findControl(&dialog, p.id);
  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    if (auto* label = qobject_cast<QLabel*>(w); label && label->text() == p.text) return w;
    if (auto* group = qobject_cast<QGroupBox*>(w); group && group->title() == p.text) return w;
    if (auto* button = qobject_cast<QPushButton*>(w); button && button->text() == p.text) return w;
  }
  return nullptr;
}

// The icon has no text to look for, so it is taken to be the first label that carries a picture.
QWidget* findIcon(QDialog& dialog) {
  for (auto* label : dialog.findChildren<QLabel*>()) {
    if (!label->pixmap().isNull()) return label;
  }
  return nullptr;
}

// Sizes and positions are given in the template's dialog units and converted with the dialog's own
// units, so the check holds whatever font the machine supplies.
void expectLayout(QDialog& dialog, const platform::ui::DialogUnits& units, QSize size,
                  const std::vector<Placed>& controls, QPoint icon) {
  EXPECT_EQ(dialog.size(), units.toPixels(size));
  for (const Placed& p : controls) {
    QWidget* w = findPlaced(dialog, p);
    // Ends this helper, not the calling test, so the remaining dialogs are still checked after a
    // missing control.
    ASSERT_NE(w, nullptr) << p.text.toStdString() << " " << p.id;
    QRect expected = units.toPixels(p.units);
    EXPECT_EQ(w->pos(), expected.topLeft()) << p.text.toStdString() << " " << p.id;
    EXPECT_EQ(w->width(), expected.width()) << p.text.toStdString() << " " << p.id;
    // A combo box's template height includes its dropped list: the choice list spans units 20 to
    // 102 in a dialog 69 high. The closed widget is lower, so its height is not compared.
    if (!qobject_cast<QComboBox*>(w)) {
      EXPECT_EQ(w->height(), expected.height()) << p.text.toStdString();
    }
  }
  // A point of (0, 0) means the dialog has no icon to check.
  if (!icon.isNull()) {
    QWidget* iconLabel = findIcon(dialog);
    ASSERT_NE(iconLabel, nullptr);
    EXPECT_EQ(iconLabel->pos(), QPoint(units.x(icon.x()), units.y(icon.y())));
  }
}

// Needs its parentheses: written directly before a literal, u8 would be the language's own prefix
// instead of this function.
QString u8(const char* text) { return QString::fromUtf8(text); }

TEST_F(VolumeDialogTest, EveryDialogIsLaidOutInPixelsFromItsTemplatesDialogUnits) {
  // The template font's base units; the pixel positions below follow from them.
  platform::ui::DialogUnits units =
      platform::ui::DialogUnits::forFont(platform::ui::dialogFont(u8("ＭＳ Ｐゴシック"), 9));
  // With a base of 0 the horizontal positions would come out as 0 and the comparisons would prove
  // nothing.
  ASSERT_GT(units.baseX(), 0);
  // One concrete check beside the formula: the choice dialog's OK button.
  EXPECT_EQ(units.x(72), (72 * units.baseX() + 2) / 4);
  // Half the divisor is added to round to the nearest pixel: with a base of 15, 50 units give 754
  // / 8 = 94, where 93.75 would otherwise be cut to 93.
  EXPECT_EQ(units.y(50), (50 * units.baseY() + 4) / 8);

  {
    discora::VolumeSelectDialog d(discora::soleManager());
    EXPECT_EQ(d.windowTitle(), u8("地図の指定"));
    expectLayout(d, d.units(), {187, 69},
                 {{u8("Lumara専用マップ"), 0, {7, 7, 173, 36}},
                  {{}, 8269, {15, 20, 159, 82}},
                  {{}, 1, {72, 50, 50, 14}},
                  {{}, 2, {129, 50, 50, 14}}},
                 {});
    // Ties the dialog to the expected font; the layout check alone uses the dialog's own units and
    // would pass with another one.
    EXPECT_EQ(d.units().baseX(), units.baseX());
    EXPECT_EQ(qobject_cast<QPushButton*>(d.control(2))->text(), u8("キャンセル"));
    EXPECT_TRUE(qobject_cast<QPushButton*>(d.control(1))->isDefault());
  }
  {
    discora::DiscEjectedDialog d;
    EXPECT_EQ(d.windowTitle(), u8("地図排出"));
    expectLayout(d, d.units(), {146, 49},
                 {{u8("地図を閉じる"), 1, {48, 31, 50, 14}},
                  {u8("地図ディスクが抜かれました。"), 0, {33, 7, 103, 9}},
                  {u8("地図ディスクを挿入してください。"), 0, {33, 17, 109, 10}}},
                 {8, 7});
  }
  {
    discora::MapDiscMissingDialog d;
    EXPECT_EQ(d.windowTitle(), u8("地図未挿入エラー"));
    expectLayout(d, d.units(), {212, 61},
                 {{{}, 1, {81, 43, 50, 14}},
                  {u8("地図ディスクが見つかりません。"), 0, {34, 7, 109, 9}},
                  {u8("CD-ROMドライブにOrliqueに対応した"), 0, {35, 17, 173, 10}},
                  {u8("地図ディスクを入れてください。"), 0, {34, 28, 165, 10}}},
                 {7, 7});
  }
  {
    // This template and the next need no dialog class of their own, so the general TemplateDialog
    // shows them directly.
    platform::ui::TemplateDialog d(discora::dataReadErrorTemplate());
    EXPECT_EQ(d.windowTitle(), u8("読込エラー"));
    expectLayout(
        d, d.units(), {267, 53},
        {{{}, 1, {108, 35, 50, 14}},
         {u8("地図データの読込エラーが生じたため、アプリケーションを終了します。"), 0, {34, 7, 219, 8}},
         {u8("地図データが壊れているか、HDあるいはHDドライブに異常があります。"), 0, {34, 18, 226, 10}}},
        {9, 7});
  }
  {
    platform::ui::TemplateDialog d(discora::discReadErrorTemplate());
    expectLayout(d, d.units(), {258, 61},
                 {{{}, 1, {104, 43, 50, 14}},
                  {u8("CD-ROMの読込エラーが生じたため、アプリケーションを終了します。"), 0, {34, 7, 217, 8}},
                  {u8("地図ディスクが抜かれたか、CD-ROMあるいはCD-ROMドライブに"), 0, {33, 18, 218, 8}},
                  {u8("異常があります。"), 0, {33, 29, 102, 10}}},
                 {9, 11});
  }
}

}  // namespace
}  // namespace voltest
