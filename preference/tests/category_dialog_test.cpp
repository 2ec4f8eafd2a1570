// The category display dialog offscreen: the three choices and the ticks reach the category list,
// the registry and the program, and only real changes do; the list follows the document.
#include <gtest/gtest.h>

#include <QDialog>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "../categories/category_list_impl.h"
#include "../dialog/category_display_dialog.h"
#include "../store/preference_manager_impl.h"
#include "orlique/app_services.h"
#include "orlique/map_doc.h"
#include "pictora/display_styles.h"
#include "platform/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_template.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace {

using preference::CategoryDisplayDialog;

// A document with three categories whose second argument to Add is the flag: the first and third
// start ticked, the second does not. The list is attached to the table, so ticks made in the
// dialog can be checked in `table`.
class FakeDocument final : public MapDoc {
 public:
  FakeDocument() : list(CategoryList::Create()) {
    table.Add("\x93\xb9\x98\x48", 1, 1);  // "道路" in CP932
    table.Add("rails", 0, 2);
    table.Add("shops", 1, 3);
    list->Attach(&table);
  }
  // The destructor body runs before the members are destroyed, so the list goes while its table
  // still exists.
  ~FakeDocument() override { list->Destroy(); }
  CategoryList* GetCategoryList() override { return list; }
  int ShowTerravaCategory(std::uint8_t) override { return 0; }
  void SelectTerravaInfo(int) override {}
  PictoraInterface* GetPictoraInterface() override { return nullptr; }
  std::int16_t GetTerravaHandle() override { return -1; }
  const std::string& GetCopyrightString() override { return copyright; }
  const TerravaMapID* GetMapID() override { return nullptr; }

  pictora::CategoryTable table;
  CategoryList* list;
  std::string copyright;
};

// The program's side: the open document and what it is asked to apply.
class Program final : public orlique::DocumentCallbacks {
 public:
  MapDoc* mapDoc() override { return document; }
  // Records every request, so that tests can check how many were made as well as their values.
  int realizeLayerSelection(unsigned changed, unsigned showFlags, int choice) override {
    calls.push_back({changed, showFlags, choice});
    return 1;
  }
  struct Call {
    unsigned changed, showFlags;
    int choice;
    bool operator==(const Call&) const = default;
  };
  MapDoc* document = nullptr;
  std::vector<Call> calls;
};

// Runs the real manager and dialog against a temporary registry directory and a recording program.
// The manager is one global object shared by all tests, so each test initializes it and terminates
// it again.
class CategoryDialogTest : public ::testing::Test {
 protected:
  CategoryDialogTest() {
    platform::ui::ensureApplication();
    manager().Initialize(nullptr);
    program_.document = &document_;
    parent_ = std::make_unique<QWidget>();
    parent_->resize(200, 480);
  }
  // The dialog goes first, through the manager, and then its parent window; the document and the
  // callbacks are members and outlast both.
  ~CategoryDialogTest() override {
    manager().Terminate();
    parent_.reset();
  }
  // The cast holds because soleInstance is bound to a PreferenceManagerImpl.
  static preference::PreferenceManagerImpl& manager() {
    return static_cast<preference::PreferenceManagerImpl&>(PreferenceManager::soleInstance);
  }
  CategoryDisplayDialog& Show(int flags = 8) {
    manager().ShowCategoryDialog(flags, parent_.get());
    auto* dialog = static_cast<CategoryDisplayDialog*>(manager().GetCategoryDialog());
    // A child widget becomes visible only once its parent is shown.
    parent_->show();
    return *dialog;
  }
  std::optional<std::uint32_t> Stored(const char* name) {
    // The path must match the manager's root key plus its section. The key is created if missing,
    // so asking for a value before anything was stored gives an empty optional.
    return platform::RegistryKey::create(platform::RegistryRoot::CurrentUser,
                                         "Software\\Vorn\\Orlique\\2.0\\Preference")
        .dword(name);
  }
  // Clicks near the left edge, where the button's indicator is, as a radio button need not react
  // across its whole width.
  void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2)); }
  void Tick(CategoryDisplayDialog& d, int row) {
    // Changes the item directly, not through the mouse, so it also works while the list is
    // disabled.
    QListWidgetItem* item = d.list()->item(row);
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  }

  // The order of the members matters: the directory must exist before the variable that names it,
  // and the program before the callbacks that refer to it. All are in place when the constructor
  // body initializes the manager.
  testsupport::TempDir registryDir_;
  testsupport::ScopedEnv registryEnv_{"ORLIQUE_REGISTRY_DIR", registryDir_.path().string()};
  FakeDocument document_;
  Program program_;
  orlique::ScopedDocumentCallbacks installed_{program_};
  std::unique_ptr<QWidget> parent_;
};

TEST_F(CategoryDialogTest, OpensWithTheStoredChoiceAndTheDocumentsCategories) {
  CategoryDisplayDialog& d = Show();
  EXPECT_EQ(d.parentWidget(), parent_.get());
  EXPECT_EQ(d.choice(), 1);  // nothing stored: by category
  EXPECT_TRUE(d.radio(1)->isChecked());
  ASSERT_EQ(d.list()->count(), 3);
  EXPECT_EQ(d.list()->item(0)->text(), QString::fromUtf8("道路"));
  EXPECT_EQ(d.list()->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(d.list()->item(1)->checkState(), Qt::Unchecked);
  EXPECT_TRUE(d.list()->isEnabled());
  for (int id : {4353, 4356, 4357, 4358, 4359}) EXPECT_NE(platform::ui::findControl(&d, id), nullptr) << id;

  // The next open shows the choice stored before, with the list off unless it is 1.
  manager().CloseCategoryDialog();
  EXPECT_EQ(manager().GetCategoryDialog(), nullptr);
  // Written past the manager while the dialog is closed, so the choice of 2 can only come from the
  // registry when the dialog is built again.
  platform::RegistryKey::create(platform::RegistryRoot::CurrentUser,
                                "Software\\Vorn\\Orlique\\2.0\\Preference")
      .setDword("Terrava Info Preference", 2);
  CategoryDisplayDialog& again = Show();
  EXPECT_TRUE(again.radio(2)->isChecked());
  EXPECT_FALSE(again.list()->isEnabled());
  // Opening the dialog, even with a stored choice, must not ask the program to apply anything.
  EXPECT_TRUE(program_.calls.empty());
}

TEST_F(CategoryDialogTest, EachChoiceIsStoredAndAppliedOnceAndTheSameChoiceDoesNothing) {
  CategoryDisplayDialog& d = Show();
  // The second click on 2 is the repeat: four clicks, but only three calls, for 0, 2 and 1.
  const std::pair<int, bool> steps[] = {{0, false}, {2, false}, {2, false}, {1, true}};
  std::vector<Program::Call> expected;
  int previous = 1;
  for (const auto& [choice, listOn] : steps) {
    Click(d.radio(choice));
    EXPECT_EQ(d.choice(), choice);
    EXPECT_EQ(d.list()->isEnabled(), listOn);
    if (choice != previous) expected.push_back({8, 8, choice});
    EXPECT_EQ(program_.calls, expected) << "after choice " << choice;
    EXPECT_EQ(Stored("Terrava Info Preference"), std::uint32_t(choice));
    EXPECT_EQ(Stored(""), 8u);
    previous = choice;
  }
}

TEST_F(CategoryDialogTest, TickingWritesTheFlagAndSwitchesToByCategory) {
  CategoryDisplayDialog& d = Show();
  Tick(d, 1);
  // The second category started with flag 0, so one tick turns it to 1; the first one then goes
  // from 1 to 0.
  EXPECT_EQ(document_.table[1].flag, 1);
  ASSERT_EQ(program_.calls.size(), 1u);
  EXPECT_EQ(program_.calls[0], (Program::Call{8, 8, 1}));
  Tick(d, 0);
  EXPECT_EQ(document_.table[0].flag, 0);
  EXPECT_EQ(program_.calls.size(), 2u);

  // With the choices disabled the list still follows the stored choice; a tick arriving while
  // "show all" is chosen (the list is off for the user) switches to by category.
  manager().ShowCategoryDialog(0, parent_.get());
  EXPECT_FALSE(d.radio(0)->isEnabled());
  d.setChoice(0);
  EXPECT_FALSE(d.list()->isEnabled());
  Tick(d, 2);
  EXPECT_EQ(d.choice(), 1);
  EXPECT_TRUE(d.radio(1)->isChecked());
  EXPECT_EQ(document_.table[2].flag, 0);
  // Only the last call is compared, so the test does not depend on whether setChoice made one of
  // its own.
  EXPECT_EQ(program_.calls.back(), (Program::Call{8, 8, 1}));
}

TEST_F(CategoryDialogTest, ChangesWithoutBitEightOrWithoutADocumentGoNowhere) {
  CategoryDisplayDialog& d = Show();
  // 4 lacks bit 8, so the manager returns before it writes, and the value is still missing
  // afterwards.
  manager().OnCategoryDialogChanged(4);
  EXPECT_TRUE(program_.calls.empty());
  EXPECT_FALSE(Stored("Terrava Info Preference").has_value());

  manager().SetMapDoc(nullptr);
  EXPECT_EQ(d.list()->count(), 0);
  manager().SetMapDoc(&document_);
  EXPECT_EQ(d.list()->count(), 3);
}

TEST_F(CategoryDialogTest, TheListFillsTheDialog) {
  CategoryDisplayDialog& d = Show();
  d.resize(180, 400);
  // QRect::right() is the last column inside the rectangle: a width of 180 ends at 179, and a
  // margin of 2 leaves 177. Likewise the bottom is 399 - 10 = 389.
  EXPECT_EQ(d.list()->geometry().right(), 180 - 1 - 2);
  EXPECT_EQ(d.list()->geometry().bottom(), 400 - 1 - 10);
  QWidget* line = platform::ui::findControl(&d, CategoryDisplayDialog::kLine);
  EXPECT_EQ(line->geometry().left(), d.list()->geometry().left());
  EXPECT_EQ(line->geometry().right(), d.list()->geometry().right());
}

TEST_F(CategoryDialogTest, AModalDialogOfTheProgramDisablesItUntilItEnds) {
  CategoryDisplayDialog& d = Show();
  ASSERT_TRUE(d.isEnabled());
  QDialog modal(parent_.get());
  bool enabledMeanwhile = true;
  // exec() blocks in its own event loop, so the state during the modal dialog can only be read
  // from a timer that fires inside it; accept() then lets exec() return.
  QTimer::singleShot(20, &modal, [&] {
    enabledMeanwhile = d.isEnabled();
    modal.accept();
  });
  modal.exec();
  EXPECT_FALSE(enabledMeanwhile);
  // Lets events still queued after the dialog has closed arrive before the state is checked.
  QCoreApplication::processEvents();
  EXPECT_TRUE(d.isEnabled());
}

}  // namespace
