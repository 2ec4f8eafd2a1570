#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <fstream>

#include "assoc_dialogs.h"
#include "drive_select_dlg.h"
#include "platform/drive_table.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "stowell_view.h"
#include "string_ids.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace pui = platform::ui;
using namespace stowell;
using namespace stowell::ui;

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pui::ensureApplication();
    fs::create_directories(dir_ / "card" / "PALM" / "PROGRAMS" / "CLFILES");
    platform::setCurrentDrives(
        platform::DriveTable({{'E', platform::DriveKind::Removable, dir_ / "card", {}}}));
  }
  void TearDown() override { platform::reloadDrives(); }

  testsupport::TempDir dir_;
  testsupport::ScopedEnv ini_{"ORLIQUE_WININI", (dir_ / "win.ini").string()};
  std::vector<QString> boxes_;
  std::vector<int> answers_;
  pui::ScopedMessageBoxHandler handler_{[this](const pui::MessageBoxRequest& r) {
    boxes_.push_back(r.text);
    if (answers_.empty()) return pui::IDOK;
    const int a = answers_.front();
    answers_.erase(answers_.begin());
    return a;
  }};
};

TEST_F(UiTest, DriveDialogTakesTheSelectedDriveOrAsksForOne) {
  CDriveSelectDlg none({"E:", "F:"}, "", nullptr);
  none.accept();
  EXPECT_EQ(none.chosenDrive(), "");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], QStringLiteral("使用するドライブを選択して下さい。 "));

  // The previous drive is selected shortly after the dialog opens.
  CDriveSelectDlg again({"E:", "F:"}, "F:", nullptr);
  auto* list = qobject_cast<QTreeWidget*>(again.control(IDC_DRIVE_LIST));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !list->selectedItems().isEmpty(); }, 5000));
  again.accept();
  EXPECT_EQ(again.chosenDrive(), "F:");
}

TEST_F(UiTest, EntryDialogRefusesBadCreatorsAndDropsTheDrive) {
  CAssocTable table;
  struct NoUi : CardDriveUi {
    void showMessage(int) override {}
    std::string chooseDrive(const std::vector<std::string>&, const std::string&) override { return {}; }
  } noUi;
  CardDriveFinder drives(noUi, [] { return std::vector<std::string>{"E:"}; });
  CAssocEntryDlg entry(table, drives, nullptr);
  qobject_cast<QLineEdit*>(entry.control(IDC_ENTRY_APP))->setText("App");
  qobject_cast<QLineEdit*>(entry.control(IDC_ENTRY_CREATOR))->setText("ab-c");
  qobject_cast<QLineEdit*>(entry.control(IDC_ENTRY_FOLDER))->setText("E:\\PALM\\PROGRAMS\\My.App");
  entry.accept();
  EXPECT_EQ(boxes_.back(), QString::fromStdString(loadString(IDS_BAD_CREATOR)));
  EXPECT_EQ(entry.result(), 0);
  qobject_cast<QLineEdit*>(entry.control(IDC_ENTRY_CREATOR))->setText("Ab12");
  entry.accept();
  EXPECT_EQ(entry.result(), pui::IDOK);
  EXPECT_EQ(entry.cardFolder, "\\PALM\\PROGRAMS\\My.App");
}

TEST_F(UiTest, DeletingTwoSelectedRowsAsksForEach) {
  CAssocTable table;
  struct NoUi : CardDriveUi {
    void showMessage(int) override {}
    std::string chooseDrive(const std::vector<std::string>&, const std::string&) override { return {}; }
  } noUi;
  CardDriveFinder drives(noUi, [] { return std::vector<std::string>{}; });
  CAssocListDlg dialog(table, drives, nullptr);
  auto* list = qobject_cast<QTreeWidget*>(dialog.control(IDC_ASSOC_LIST));
  ASSERT_EQ(list->topLevelItemCount(), 5);
  list->topLevelItem(1)->setSelected(true);
  list->topLevelItem(4)->setSelected(true);
  answers_ = {pui::IDNO, pui::IDYES};
  qobject_cast<QPushButton*>(dialog.control(IDC_REMOVE))->click();
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_TRUE(boxes_[1].contains(QStringLiteral("  Creator ID      : dict    \n")));
  EXPECT_TRUE(table.Contains(CAssocTable::defaultRecords()[1].creatorId));
  EXPECT_FALSE(table.Contains("dict"));
  EXPECT_EQ(list->topLevelItemCount(), 4);
}

TEST_F(UiTest, CardTabFollowsTheCard) {
  CAssocTable table;
  QtPrompter prompter;
  CardDriveFinder drives(prompter, [] { return std::vector<std::string>{"E:"}; });
  CStowellView view(table, drives, prompter, {});
  QString status = "unset";
  view.setStatusSink([&](const QString& s) { status = s; });
  std::ofstream(dir_ / "card" / "PALM" / "PROGRAMS" / "CLFILES" / "a.pdb") << std::string(500, 'a');
  view.ShowCardFolder("E:\\PALM\\PROGRAMS\\CLFILES");
  auto* combo = view.findChild<QComboBox*>();
  auto* cardList = qobject_cast<QTreeWidget*>(pui::findControl(&view, IDC_CARD_LIST));
  ASSERT_EQ(cardList->topLevelItemCount(), 1);
  EXPECT_EQ(cardList->topLevelItem(0)->text(1), "1");
  EXPECT_EQ(combo->currentText(), "E:\\PALM\\PROGRAMS\\CLFILES");

  std::ofstream(dir_ / "card" / "PALM" / "PROGRAMS" / "CLFILES" / "b.pdb") << "";
  view.onTimer();
  EXPECT_EQ(cardList->topLevelItemCount(), 2);

  fs::remove_all(dir_ / "card" / "PALM");
  view.onTimer();
  EXPECT_EQ(combo->count(), 0);
  EXPECT_EQ(cardList->topLevelItemCount(), 0);
  EXPECT_EQ(status, QStringLiteral("Cardelが認識できません"));
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
