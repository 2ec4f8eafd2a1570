// The search window's state in the settings store: written with its defaults on a first start,
// remembered across a restart (a new window reads the store), and the facility page's category
// and column widths taken back.

#include <QComboBox>
#include <QRadioButton>

#include "address/address_search_page.h"
#include "platform/registry.h"
#include "platform/ui/dialog_template.h"
#include "search_window_fixture.h"

using namespace searchwindowtest;

namespace {

constexpr char kStateKey[] = "Software\\Vorn\\Orlique\\2.0\\TerravaSrch\\SpotDlgInfo";

// Used both to read what a window saved and to plant values before a window is made.
platform::RegistryKey stateKey() {
  return platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, kStateKey);
}

TEST_F(SearchWindowTest, AFirstStartWritesEveryDefault) {
  // Making the window is enough to write the defaults; no disc is open here.
  window();
  const platform::RegistryKey key = stateKey();
  const std::pair<const char*, std::uint32_t> dwords[] = {
      {"Width", 210},           {"Height", 320},          {"SelTab", 0},
      {"AddrRadio", 0},         {"InstCategory", 0},      {"InstColumnWidth1", 100},
      {"InstColumnWidth2", 70}, {"InstColumnWidth3", 70}, {"InstColumnWidth4", 70},
      {"UPColumnWidth1", 100},  {"UPColumnWidth2", 70},   {"UPRadioBox1", 1},
      {"UPRadioBox2", 1},       {"UPRadioBox3", 0},       {"UPRadioBox4", 0}};
  for (auto [name, value] : dwords) EXPECT_EQ(key.dword(name), value) << name;
  EXPECT_EQ(key.string("AddrTodo"), sj("東京都"));
  EXPECT_EQ(key.string("UPComboBox3"), sj("あり"));
  EXPECT_EQ(key.string("UPComboBox1"), "");
  // The checks above name 18 values, 15 numbers and 3 texts. The total also counts two that are
  // not named here, so adding or dropping a stored value breaks this line.
  EXPECT_EQ(key.valueNames().size(), 20u);
}

TEST_F(SearchWindowTest, TheCategoryAndColumnWidthsAreRememberedAcrossARestart) {
  openDisc();
  // Set before facilities() makes the window. 260 differs from the default of 210, so a window
  // that ignored the store would be noticed below.
  stateKey().setDword("Width", 260);  // read, and written back unchanged by the window
  search::FacilitySearchPage& page = facilities();
  page.categoryCombo()->setCurrentIndex(page.categoryCombo()->findText("公園"));
  page.resultList()->setColumnWidth(0, 150);
  page.resultList()->setColumnWidth(3, 33);
  engine().DestroySearchWindow();
  // The category is stored as its index in the list, 1 for 公園, not as its name. The width names
  // count from 1, so column 0 is InstColumnWidth1 and column 3 is InstColumnWidth4.
  EXPECT_EQ(stateKey().dword("InstCategory"), 1u);
  EXPECT_EQ(stateKey().dword("InstColumnWidth1"), 150u);
  EXPECT_EQ(stateKey().dword("InstColumnWidth4"), 33u);

  // A new run: the record is read again from the store.
  search::SearchWindowState::instance() = search::SearchWindowState();
  // `page` went with the old window and must not be used from here on. The volume is still open in
  // the engine, so the new page has categories to choose from.
  search::FacilitySearchPage& again = facilities();
  EXPECT_EQ(again.categoryCombo()->currentText(), "公園");
  EXPECT_EQ(again.resultList()->columnWidth(0), 150);
  EXPECT_EQ(again.resultList()->columnWidth(3), 33);
  EXPECT_EQ(window().state().width, 260u);
  EXPECT_EQ(stateKey().dword("Width"), 260u);
  search(again, "公園", again.subcategoryCombo()->itemText(0), "東京都");
  EXPECT_EQ(column(again.resultList(), 0), QStringList({"上野公園"}));
}

TEST_F(SearchWindowTest, TheAddressPagesModeAndPrefectureAreRememberedAcrossARestart) {
  openDisc();
  QWidget* page = window().addressPage();
  auto* choose =
      qobject_cast<QRadioButton*>(platform::ui::findControl(page, search::AddressSearchPage::kChooseRadio));
  auto* typed =
      qobject_cast<QRadioButton*>(platform::ui::findControl(page, search::AddressSearchPage::kTypeRadio));
  auto* prefectures =
      qobject_cast<QComboBox*>(platform::ui::findControl(page, search::AddressSearchPage::kPrefectureCombo));
  // qobject_cast gives null for a missing control and for one of another type, so this checks
  // both.
  ASSERT_TRUE(choose && typed && prefectures);
  choose->click();
  prefectures->setCurrentIndex(prefectures->findText("大阪府"));
  // In Qt, setCurrentIndex does not emit activated, which is kept for a choice made by the user,
  // so the test emits it itself.
  emit prefectures->activated(prefectures->currentIndex());
  // Clicked last, so the mode to be saved is the typed one, 1, and not the default 0.
  typed->click();
  engine().DestroySearchWindow();
  EXPECT_EQ(stateKey().dword("AddrRadio"), 1u);
  EXPECT_EQ(stateKey().string("AddrTodo"), sj("大阪府"));

  // A new run: the page comes back in the typed-line mode with the prefecture chosen.
  search::SearchWindowState::instance() = search::SearchWindowState();
  page = window().addressPage();
  // The controls are looked up again because the earlier pointers belonged to the destroyed
  // window.
  typed = qobject_cast<QRadioButton*>(platform::ui::findControl(page, search::AddressSearchPage::kTypeRadio));
  prefectures =
      qobject_cast<QComboBox*>(platform::ui::findControl(page, search::AddressSearchPage::kPrefectureCombo));
  EXPECT_TRUE(typed->isChecked());
  EXPECT_EQ(prefectures->currentText(), "大阪府");
}

TEST_F(SearchWindowTest, ARememberedCategoryOutsideTheListSelectsNoneAndANegativeOneTheFirst) {
  openDisc();
  // The disc has three categories, indexes 0 to 2, so 7 selects nothing and the subcategory list
  // stays empty.
  stateKey().setDword("InstCategory", 7);
  EXPECT_EQ(facilities().categoryCombo()->currentIndex(), -1);
  EXPECT_EQ(facilities().subcategoryCombo()->count(), 0);
  engine().DestroySearchWindow();
  // This is -1 when read as a signed 32-bit number. It is set after the old window is gone, so
  // nothing that window saves can replace it.
  stateKey().setDword("InstCategory", 0xFFFFFFFFu);
  EXPECT_EQ(facilities().categoryCombo()->currentIndex(), 0);
}

// Saved before the map leaves the list, whose refill empties the page.
TEST_F(SearchWindowTest, ClosingTheMapSavesTheWindowStateItShowed) {
  const short h = openDisc();
  search::FacilitySearchPage& page = facilities();
  // The last of the three categories, so neither the default 0 nor an emptied list could pass for
  // it.
  page.categoryCombo()->setCurrentIndex(2);
  // The window stays open, so the value checked next has to be saved by closing the map, not by
  // destroying the window.
  closeDisc(h);
  EXPECT_EQ(stateKey().dword("InstCategory"), 2u);
}

}  // namespace
