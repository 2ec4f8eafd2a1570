/*
 * Checks the path from a dialog template to a running dialog: rounding arithmetic, the conversion
 * of dialog units to pixels, font substitution, control placement and modal result codes. The
 * arithmetic tests use plain numbers, while the font and dialog tests share a fixture that creates
 * the application first. The dialog tests build from one sample template and find its controls by
 * id.
 */
#include "platform/ui/dialog_template.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/template_dialog.h"

namespace platform::ui {
namespace {

class DialogTemplateTest : public ::testing::Test {
 protected:
  // Runs once before the fixture's first test, because Qt needs an application object before fonts
  // are resolved or widgets created.
  static void SetUpTestSuite() { ensureApplication(); }
};

// Halves move away from zero on either side: 7*6/4 = 10.5 gives 11 and -5*3/2 = -7.5 gives -8. A
// zero divisor yields -1 instead of dividing.
TEST(MulDivTest, RoundsHalfAwayFromZeroLikeWindows) {
  struct Case {
    int a, b, c, expected;
  } cases[] = {{7, 6, 4, 11},   {5, 3, 2, 8}, {-5, 3, 2, -8}, {5, -3, 2, -8},
               {9, 96, 72, 12}, {1, 1, 3, 0}, {1, 1, 0, -1}};
  for (const Case& c : cases) EXPECT_EQ(mulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

// Width is the difference of the mapped edges, 270 - 11 = 259. Scaling the width by itself would
// give 173*6/4 = 259.5, rounded to 260.
TEST(DialogUnitsTest, MapsRectanglesByTheirCorners) {
  DialogUnits units(6, 13);
  // x 7*6/4 = 10.5 -> 11; y 7*13/8 = 11.4 -> 11; right 180*6/4 = 270; bottom 43*13/8 = 69.9 -> 70.
  EXPECT_EQ(units.toPixels(QRect(7, 7, 173, 36)), QRect(11, 11, 259, 59));
  EXPECT_EQ(units.toPixels(QSize(187, 69)), QSize(281, 112));
}

TEST_F(DialogTemplateTest, JapaneseDialogFontResolvesToIpaAndGivesPlausibleBaseUnits) {
  QFont font = dialogFont(QString::fromUtf8("ＭＳ Ｐゴシック"), 9);
  // 9 points at 96 dots per inch are 9*96/72 = 12 pixels.
  EXPECT_EQ(font.pixelSize(), 12);
  EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("IPAPGothic"));
  DialogUnits units = DialogUnits::forFont(font);
  EXPECT_GE(units.baseX(), 5);
  EXPECT_LE(units.baseX(), 8);
  EXPECT_GE(units.baseY(), 11);
  EXPECT_LE(units.baseY(), 18);
}

TEST_F(DialogTemplateTest, FontSubstitutesCoverTheSystemFaces) {
  struct Case {
    const char* windowsName;
    const char* family;
  } cases[] = {{"ＭＳ Ｐゴシック", "IPAPGothic"},
               {"MS UI Gothic", "IPAPGothic"},
               {"ＭＳ ゴシック", "IPAGothic"},
               {"ＭＳ 明朝", "IPAMincho"},
               {"ＭＳ Ｐ明朝", "IPAPMincho"}};
  // QFontInfo reports the font Qt really resolved, not the name requested, so these checks need
  // the IPA fonts installed.
  for (const Case& c : cases) {
    EXPECT_EQ(QFontInfo(QFont(QString::fromUtf8(c.windowsName))).family(), QString::fromUtf8(c.family))
        << c.windowsName;
  }
}

// Sizes and rectangles are in dialog units. Ids must stay distinct, IDC_STATIC included, because
// the placement test looks up every control by its id.
DialogTemplate sampleTemplate() {
  return {8260,
          QString::fromUtf8("地図の指定"),
          QString::fromUtf8("ＭＳ Ｐゴシック"),
          9,
          QSize(187, 69),
          kSystemMenu,
          {{ControlKind::GroupBox, IDC_STATIC, QString::fromUtf8("グループ"), QRect(7, 7, 173, 36)},
           {ControlKind::ComboBoxEx, 8269, {}, QRect(15, 20, 159, 82), kTabStop | kVScroll},
           {ControlKind::Icon, 1000, {}, QRect(8, 7, 20, 20), 0, IDI_EXCLAMATION},
           {ControlKind::Text, 1001, QString::fromUtf8("テキスト"), QRect(33, 7, 103, 9)},
           {ControlKind::DefPushButton, IDOK, QStringLiteral("OK"), QRect(72, 50, 50, 14), kTabStop},
           {ControlKind::PushButton, IDCANCEL, QString::fromUtf8("キャンセル"), QRect(129, 50, 50, 14),
            kTabStop}}};
}

TEST_F(DialogTemplateTest, ControlsArePlacedInPixelsFromDialogUnitsAndCarryTheirIds) {
  DialogTemplate tmpl = sampleTemplate();
  TemplateDialog dialog(tmpl);
  const DialogUnits& u = dialog.units();
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("地図の指定"));
  EXPECT_EQ(dialog.size(), QSize(u.x(187), u.y(69)));

  for (const ControlTemplate& c : tmpl.controls) {
    QWidget* w = dialog.control(c.id);
    ASSERT_NE(w, nullptr) << c.id;
    EXPECT_EQ(w->property(kCtrlIdProperty).toInt(), c.id);
    EXPECT_EQ(w->pos(), QPoint(u.x(c.rect.x()), u.y(c.rect.y()))) << c.id;
    if (c.kind == ControlKind::Icon) continue;
    // QRect::right() is x + width - 1, so 1 is added to get the outer edge. For OK, with a base
    // width of 6, that is x(122) - x(72) = 183 - 108 = 75.
    EXPECT_EQ(w->width(), u.x(c.rect.right() + 1) - u.x(c.rect.x())) << c.id;
    // A combo box's template height includes its dropped list, here 82 units in a dialog only 69
    // high, so it says nothing about the closed widget.
    if (c.kind != ControlKind::ComboBoxEx) {
      EXPECT_EQ(w->height(), u.y(c.rect.bottom() + 1) - u.y(c.rect.y())) << c.id;
    }
  }
  EXPECT_TRUE(qobject_cast<QPushButton*>(dialog.control(IDOK))->isDefault());
  EXPECT_FALSE(qobject_cast<QLabel*>(dialog.control(1000))->pixmap().isNull());
  EXPECT_NE(qobject_cast<QComboBox*>(dialog.control(8269)), nullptr);
  EXPECT_EQ(findControl(&dialog, 4242), nullptr);
}

TEST_F(DialogTemplateTest, ButtonsAndEscapeEndTheDialogWithWindowsResultCodes) {
  DialogTemplate tmpl = sampleTemplate();
  {
    TemplateDialog dialog(tmpl);
    // The hook must be in place before runModal, since its click is what ends the dialog. Each
    // block has its own dialog and hook, so no result carries over.
    ScopedModalHook hook([](QDialog& d) { qobject_cast<QPushButton*>(findControl(&d, IDOK))->click(); });
    EXPECT_EQ(runModal(dialog), IDOK);
  }
  {
    TemplateDialog dialog(tmpl);
    ScopedModalHook hook([](QDialog& d) { qobject_cast<QPushButton*>(findControl(&d, IDCANCEL))->click(); });
    EXPECT_EQ(runModal(dialog), IDCANCEL);
  }
  {
    TemplateDialog dialog(tmpl);
    ScopedModalHook hook([](QDialog& d) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(&d, &escape);
    });
    // QDialog's own Rejected value is 0, so this checks that Escape is translated to IDCANCEL.
    EXPECT_EQ(runModal(dialog), IDCANCEL);
  }
}

}  // namespace
}  // namespace platform::ui
