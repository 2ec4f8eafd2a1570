// String tables, message boxes and image lists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>

#include "platform/ui/application.h"
#include "platform/ui/image_list.h"
#include "platform/ui/message_box.h"
#include "platform/ui/string_table.h"

namespace platform::ui {
namespace {

class ResourcesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensureApplication(); }
};

// Once the next message box shows, hands it and its text's label to `look`, then closes it.
void lookAtNextBox(std::function<void(QMessageBox&, QLabel&)> look) {
  QTimer::singleShot(0, [look = std::move(look)] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    look(*box, *label);
    box->accept();
  });
}

TEST(StringTableTest, LooksUpUtf8TextsByIdAndGivesEmptyForMissingIds) {
  StringTable table{{8195, "このTerravaフォーマットのディスクには対応していません。"},
                    {8200, " （Voyelle）"}};
  EXPECT_EQ(table.size(), 2u);
  EXPECT_TRUE(table.contains(8200));
  EXPECT_EQ(table.text(8200), QString::fromUtf8(" （Voyelle）"));
  EXPECT_EQ(table.utf8(8195), "このTerravaフォーマットのディスクには対応していません。");
  EXPECT_FALSE(table.contains(1));
  EXPECT_TRUE(table.text(1).isEmpty());
}

TEST(StringTableTest, FormatReplacesNumberedArgumentsOnce) {
  QString text = QString::fromUtf8("パス\"%1\"にアクセスできません");
  EXPECT_EQ(formatString(text, {QStringLiteral("/opt/x")}),
            QString::fromUtf8("パス\"/opt/x\"にアクセスできません"));
  // A replacement containing %1 is not expanded again; missing arguments stay.
  EXPECT_EQ(formatString(QStringLiteral("%1-%2-%3"), {QStringLiteral("%2"), QStringLiteral("b")}),
            QStringLiteral("%2-b-%3"));
  EXPECT_EQ(formatString(QStringLiteral("100%"), {QStringLiteral("x")}), QStringLiteral("100%"));
}

TEST(StringTableTest, ADriveLetterFillsItsPlaceAndNoDriveLeavesItEmpty) {
  const QString text = QString::fromUtf8("ドライブ %cのCardel内の検索データを\nすべて消去します。");
  EXPECT_EQ(withDriveLetter(text, 'E'),
            QString::fromUtf8("ドライブ EのCardel内の検索データを\nすべて消去します。"));
  // No drive chosen: the rest of the message is still there to read.
  const QString none = withDriveLetter(text, 0);
  EXPECT_FALSE(none.contains(QChar(0)));
  EXPECT_EQ(none, QString::fromUtf8("ドライブ のCardel内の検索データを\nすべて消去します。"));
}

TEST_F(ResourcesTest, AnInjectedHandlerAnswersBoxesAndTheOuterOneComesBack) {
  std::vector<MessageBoxRequest> seen;
  ScopedMessageBoxHandler outer([&](const MessageBoxRequest& r) {
    seen.push_back(r);
    return IDOK;
  });
  {
    ScopedMessageBoxHandler inner([](const MessageBoxRequest&) { return IDNO; });
    EXPECT_EQ(messageBox(nullptr, QStringLiteral("t"), QStringLiteral("c"), MB_YESNO), IDNO);
  }
  EXPECT_EQ(messageBox(nullptr, QStringLiteral("text"), QStringLiteral("cap"), MB_OK | MB_ICONEXCLAMATION),
            IDOK);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, QStringLiteral("text"));
  EXPECT_EQ(seen[0].caption, QStringLiteral("cap"));
  EXPECT_EQ(seen[0].type, MB_OK | MB_ICONEXCLAMATION);
}

// A text naming a long file or path wraps inside the box instead of running off it.
TEST_F(ResourcesTest, LongNamesWrapInsideRealBoxes) {
  const QString text = QStringLiteral("下記のファイルをインストール出来ませんでした。\n\n") +
                       QString(240, u'n') + QStringLiteral(".prc -> E:\\PALM\\PROGRAMS\\CLFILES");
  int labelWidth = 0, widestWord = 0, boxWidth = 0;
  lookAtNextBox([&](QMessageBox& box, QLabel& label) {
    labelWidth = label.width();
    widestWord = label.minimumSizeHint().width();
    boxWidth = box.width();
  });
  messageBox(nullptr, text, QStringLiteral("c"), MB_OK | MB_ICONEXCLAMATION);
  ASSERT_GT(labelWidth, 0);
  EXPECT_LE(widestWord, labelWidth);
  EXPECT_LE(boxWidth, QApplication::primaryScreen()->availableGeometry().width());
}

// The break places a long name gets are unseen and never split a character: the box shows the
// name's own characters, also those beyond the basic plane.
TEST_F(ResourcesTest, BreakPlacesKeepEveryCharacterWhole) {
  // After the "a" each 𠮷 takes two UTF-16 units, so every 24th unit is the first of a pair.
  QString name = QStringLiteral("a");
  for (int i = 0; i < 60; ++i) name += QString::fromUtf8("\U00020BB7");
  const QString text = name + QStringLiteral(".prc");
  QString shown;
  lookAtNextBox([&](QMessageBox&, QLabel& label) { shown = label.text(); });
  messageBox(nullptr, text, QStringLiteral("c"), MB_OK);
  EXPECT_TRUE(shown.isValidUtf16());
  EXPECT_NE(shown, text) << "no break place was given";
  EXPECT_EQ(QString(shown).remove(QChar(0x200B)), text);
}

// The programs speak Japanese whatever the locale, and so do the buttons Qt names itself.
TEST_F(ResourcesTest, StandardButtonsReadInJapanese) {
  ASSERT_TRUE(installQtTranslation());
  ASSERT_TRUE(installQtTranslation());  // once is enough, twice does no harm
  struct Case {
    unsigned type;
    QStringList texts;
  } cases[] = {{MB_YESNO, {QStringLiteral("はい(&Y)"), QStringLiteral("いいえ(&N)")}},
               {MB_OKCANCEL, {QStringLiteral("OK"), QStringLiteral("キャンセル")}}};
  for (const Case& c : cases) {
    QStringList texts;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      for (QAbstractButton* button : box->buttons()) texts << button->text();
      box->buttons().constLast()->click();
    });
    messageBox(nullptr, QStringLiteral("q"), QStringLiteral("c"), c.type);
    texts.sort();
    QStringList expected = c.texts;
    expected.sort();
    EXPECT_EQ(texts, expected);
  }
}

TEST_F(ResourcesTest, RealBoxesMapButtonsIconsAndResults) {
  struct Case {
    unsigned type;
    QMessageBox::StandardButton click;
    int expected;
    QMessageBox::Icon icon;
  } cases[] = {{MB_YESNO | MB_ICONQUESTION, QMessageBox::No, IDNO, QMessageBox::Question},
               {MB_YESNOCANCEL | MB_ICONHAND, QMessageBox::Cancel, IDCANCEL, QMessageBox::Critical},
               {MB_RETRYCANCEL, QMessageBox::Retry, IDRETRY, QMessageBox::NoIcon},
               {MB_OK | MB_ICONEXCLAMATION, QMessageBox::Ok, IDOK, QMessageBox::Warning}};
  for (const Case& c : cases) {
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    int buttons = 0;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      shownIcon = box->icon();
      buttons = static_cast<int>(box->buttons().size());
      box->button(c.click)->click();
    });
    EXPECT_EQ(messageBox(nullptr, QStringLiteral("q"), QStringLiteral("c"), c.type), c.expected);
    EXPECT_EQ(shownIcon, c.icon);
    EXPECT_EQ(buttons, (c.type & MB_TYPEMASK) == MB_YESNOCANCEL ? 3
                       : (c.type & MB_TYPEMASK) == MB_OK        ? 1
                                                                : 2);
  }
}

TEST_F(ResourcesTest, ImageListCutsAStripAndMasksTheKeyColour) {
  const QRgb magenta = qRgb(255, 0, 255);
  QImage strip(48, 16, QImage::Format_RGB32);
  strip.fill(magenta);
  QPainter painter(&strip);
  painter.fillRect(0, 0, 4, 4, QColor(10, 20, 30));    // image 0: top-left corner
  painter.fillRect(20, 8, 8, 8, QColor(200, 100, 0));  // image 1: x 4..11, y 8..15
  painter.fillRect(47, 15, 1, 1, QColor(0, 255, 0));   // image 2: bottom-right pixel
  painter.end();

  ImageList list(16, 16);
  EXPECT_EQ(list.addMasked(strip, magenta), 0);
  ASSERT_EQ(list.count(), 3);
  QImage mask0 = list.mask(0).toImage();
  EXPECT_EQ(list.image(0).pixel(0, 0), qRgb(10, 20, 30));
  EXPECT_EQ(qAlpha(list.image(0).pixel(4, 4)), 0);
  EXPECT_NE(mask0.pixelIndex(3, 3), mask0.pixelIndex(4, 4));
  EXPECT_EQ(qAlpha(list.image(1).pixel(4, 8)), 255);
  EXPECT_EQ(qAlpha(list.image(1).pixel(3, 8)), 0);
  EXPECT_EQ(list.image(2).pixel(15, 15), qRgb(0, 255, 0));
  EXPECT_EQ(qAlpha(list.image(2).pixel(14, 15)), 0);

  // Drawn over a background, the masked pixels leave it showing.
  QImage canvas(16, 16, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter onCanvas(&canvas);
  list.draw(onCanvas, 1, QPoint(0, 0));
  onCanvas.end();
  EXPECT_EQ(canvas.pixel(0, 0), qRgb(255, 255, 255));
  EXPECT_EQ(canvas.pixel(5, 9), qRgb(200, 100, 0));

  EXPECT_EQ(list.addMasked(QImage(8, 16, QImage::Format_RGB32), magenta), -1);
  EXPECT_TRUE(list.image(3).isNull());
  EXPECT_EQ(list.addIcon(QIcon(QPixmap::fromImage(strip.copy(0, 0, 16, 16)))), 3);
}

}  // namespace
}  // namespace platform::ui
