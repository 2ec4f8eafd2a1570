/*
 * Checks that restore lists, window placement, per-map keys, map views, category flags and the
 * information choice survive a trip through the registry, and what loading does with missing or
 * odd-sized records. The fixture points the registry at a temporary directory, then initialises
 * the sole manager. Tests write either through the manager or straight into the registry, and
 * compare what the other side sees. Keys written behind the manager's back count only after
 * LoadMapKeyTable has run. Category tests add a table and a list attached to it, whose flags the
 * manager saves and loads.
 */
#include "preference/preference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../categories/category_list_impl.h"
#include "../store/preference_manager_impl.h"
#include "../store/stored_records.h"
#include "pictora/display_styles.h"
#include "platform/registry.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

const std::string kPreferenceKey = "Software\\Vorn\\Orlique\\2.0\\Preference";

// The block starts zeroed, so the unterminated title is followed by zeros and two identities
// differ only in their number. For n = 50, "MAP 50" fills bytes 2 to 7.
TerravaMapID mapNamed(int n) {
  TerravaMapID id{};
  id.bytes[0] = 2;
  id.bytes[1] = 2;
  const std::string title = "MAP " + std::to_string(n);
  std::memcpy(id.bytes + 2, title.data(), title.size());
  return id;
}

// Takes the whole identity with its trailing zeros, since a std::string built with a length does
// not stop at a zero byte. 450 is also the record size in the restore list.
std::string idBytes(const TerravaMapID& id) {
  return std::string(reinterpret_cast<const char*>(id.bytes), 450);
}

// Construction and destruction order matter here. The members are ready before the constructor
// body runs, so Initialize already sees the redirected registry, and Terminate runs in the
// destructor body while the directory and the variable still exist.
class PreferenceTest : public ::testing::Test {
 protected:
  PreferenceTest() { manager().Initialize(nullptr); }
  ~PreferenceTest() override { manager().Terminate(); }

  // The cast reaches members of the implementation that tests use, such as LoadMapKeyTable and
  // mapKeyTable.
  static preference::PreferenceManagerImpl& manager() {
    return static_cast<preference::PreferenceManagerImpl&>(PreferenceManager::soleInstance);
  }
  static RegistryKey preferenceKey() {
    return RegistryKey::create(RegistryRoot::CurrentUser, kPreferenceKey);
  }
  // The result is empty when the subkey cannot be opened. Tests that dereference it directly rely
  // on an earlier step having created the key.
  static std::optional<RegistryKey> mapKey(const std::string& n) {
    return preferenceKey().openSubKey(n, platform::RegistryAccess::ReadWrite);
  }
  // Subkeys 1..count made as the program makes them, for maps 1..count.
  static void makeMapKeys(int count) {
    for (int n = 1; n <= count; ++n)
      preferenceKey().createSubKey(std::to_string(n)).setBinary("Map ID", idBytes(mapNamed(n)));
    preferenceKey().setDword("Sum of MapID", count);
  }
  static std::optional<std::uint32_t> prefDword(const char* name) { return preferenceKey().dword(name); }

  // Must be declared before registryEnv_, whose initialiser reads its path.
  testsupport::TempDir registryDir_;
  testsupport::ScopedEnv registryEnv_{"ORLIQUE_REGISTRY_DIR", registryDir_.path().string()};
};

TEST_F(PreferenceTest, RestoreListKeepsMapsInOrderAndDropsAPartialRecord) {
  int count = -1;
  TerravaMapID** maps = nullptr;
  EXPECT_EQ(manager().LoadRestoreMaps(&count, &maps), 0);
  EXPECT_EQ(count, 0);

  manager().SaveRestoreMaps(0, nullptr);
  // Saving no maps leaves an empty value behind rather than removing it, and loading treats that
  // like a list never saved.
  EXPECT_EQ(preferenceKey().binary("Restore Map"), std::string());
  EXPECT_EQ(manager().LoadRestoreMaps(&count, &maps), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(maps, nullptr);

  const TerravaMapID a = mapNamed(1), b = mapNamed(2);
  const TerravaMapID* both[] = {&a, &b};
  manager().SaveRestoreMaps(2, both);
  // A nonzero result hands over an array that the caller releases with FreeRestoreMaps, passing
  // the same count.
  ASSERT_NE(manager().LoadRestoreMaps(&count, &maps), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(idBytes(*maps[0]), idBytes(a));
  EXPECT_EQ(idBytes(*maps[1]), idBytes(b));
  PreferenceManager::FreeRestoreMaps(count, maps);

  // 1000 bytes hold two whole records; the rest is not a map.
  preferenceKey().setBinary("Restore Map", idBytes(a) + idBytes(b) + std::string(100, 'x'));
  ASSERT_NE(manager().LoadRestoreMaps(&count, &maps), 0);
  EXPECT_EQ(count, 2);
  PreferenceManager::FreeRestoreMaps(count, maps);
  // One byte short of a single record, so no map at all comes back.
  preferenceKey().setBinary("Restore Map", std::string(449, 'x'));
  EXPECT_EQ(manager().LoadRestoreMaps(&count, &maps), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(PreferenceTest, WindowPlacementRoundTripsAndAShortRecordIsMissing) {
  WindowPlacement placement;
  placement.showCmd = SW_SHOWMAXIMIZED;
  placement.normal = {10, 20, 810, 620};
  EXPECT_NE(manager().SaveAppWindow(&placement), 0);
  EXPECT_EQ(preferenceKey().binary("App Window")->size(), 44u);
  WindowPlacement loaded;
  ASSERT_EQ(manager().LoadAppWindow(&loaded), 1);
  EXPECT_EQ(loaded.showCmd, SW_SHOWMAXIMIZED);
  EXPECT_EQ(loaded.normal.right, 810);
  EXPECT_EQ(loaded.normal.bottom, 620);

  WindowPlacement untouched;
  untouched.normal.left = 77;
  // 43 bytes is one short of the 44 saved above. The preset 77 shows that a refused record leaves
  // the caller's structure as it was.
  preferenceKey().setBinary("App Window", std::string(43, '\x7f'));
  EXPECT_EQ(manager().LoadAppWindow(&untouched), 0);
  EXPECT_EQ(untouched.normal.left, 77);
  // A number stored under the same name is refused as well.
  preferenceKey().setDword("App Window", 5);
  EXPECT_EQ(manager().LoadAppWindow(&untouched), 0);
}

TEST_F(PreferenceTest, TheFiftiethMapTakesTheLastFreeKeyAndTheNextRecyclesTheOldest) {
  makeMapKeys(49);
  // Gives key 1 a view record, so that its removal can be seen when the key is recycled below.
  mapKey("1")->setBinary("MapWindow", std::string(104, '\0'));
  manager().LoadMapKeyTable();

  const TerravaMapID fiftieth = mapNamed(50);
  EXPECT_EQ(manager().GetMapKey(fiftieth), "Preference\\50");
  EXPECT_EQ(prefDword("Sum of MapID"), 50u);
  EXPECT_EQ(prefDword("Oldest MapID"), 1u);
  EXPECT_EQ(mapKey("50")->binary("Map ID"), idBytes(fiftieth));

  // All fifty keys are now taken, so the oldest, key 1, gets the new identity and loses its old
  // view, and the oldest number moves from 1 to 2.
  const TerravaMapID newcomer = mapNamed(51);
  EXPECT_EQ(manager().GetMapKey(newcomer), "Preference\\1");
  EXPECT_EQ(mapKey("1")->binary("Map ID"), idBytes(newcomer));
  EXPECT_FALSE(mapKey("1")->value("MapWindow"));
  EXPECT_EQ(prefDword("Oldest MapID"), 2u);
  // The map whose key was taken is forgotten; asking again finds the same key.
  EXPECT_EQ(manager().GetMapKey(newcomer), "Preference\\1");
  EXPECT_EQ(manager().mapKeyTable().size(), 50u);
}

// The key numbers run from 1 to 50, so after key 50 is recycled the next oldest is 1, not 51.
TEST_F(PreferenceTest, RecyclingWrapsFromFiftyToOne) {
  makeMapKeys(50);
  preferenceKey().setDword("Oldest MapID", 50);
  manager().LoadMapKeyTable();
  EXPECT_EQ(manager().GetMapKey(mapNamed(60)), "Preference\\50");
  EXPECT_EQ(prefDword("Oldest MapID"), 1u);
  // An oldest number that names no subkey recycles the first one listed.
  preferenceKey().setDword("Oldest MapID", 77);
  EXPECT_EQ(manager().GetMapKey(mapNamed(61)), "Preference\\1");
  EXPECT_EQ(mapKey("1")->binary("Map ID"), idBytes(mapNamed(61)));
  // Key 1 was recycled, yet the oldest number becomes 27 and not 2, so it does not follow from the
  // key actually used.
  EXPECT_EQ(prefDword("Oldest MapID"), 27u);
}

TEST_F(PreferenceTest, ANewMapNeverTakesTheKeyOfAnotherMap) {
  // Keys 2 and 3 are in use (1 was removed by hand); a third map must not land on key 3.
  makeMapKeys(3);
  // The stored sum still says 3 here. Loading the table counts the two intact maps and corrects it
  // to 2. Numbering new keys as sum plus one would then give 3, which belongs to another map.
  preferenceKey().deleteSubKey("1");
  // Key 4 holds a damaged identity: not a map of the table, yet its number stays taken.
  preferenceKey().createSubKey("4").setBinary("Map ID", "short");
  manager().LoadMapKeyTable();
  ASSERT_EQ(manager().mapKeyTable().size(), 2u);
  EXPECT_EQ(prefDword("Sum of MapID"), 2u);

  // The lowest free number is taken first. With 1 filled and 2, 3 and 4 occupied, the next new map
  // gets 5, while map 3 is still found under its own key.
  EXPECT_EQ(manager().GetMapKey(mapNamed(7)), "Preference\\1");
  EXPECT_EQ(manager().GetMapKey(mapNamed(8)), "Preference\\5");
  EXPECT_EQ(manager().GetMapKey(mapNamed(3)), "Preference\\3");
  EXPECT_EQ(mapKey("3")->binary("Map ID"), idBytes(mapNamed(3)));
  EXPECT_EQ(mapKey("4")->binary("Map ID"), "short");
}

TEST_F(PreferenceTest, MapWindowKeepsTheStoredFieldsOnly) {
  const TerravaMapID map = mapNamed(1);
  MapWindow view;
  view.clientRect = {1, 2, 3, 4};
  view.drawnRect = {0x63646B96, 0x195EF76F, 500, 600};
  view.scale = 38.64;
  view.reserved = 9.0;
  view.rotation = 0.5;
  view.tilt = 1.25;
  view.viewMode = 3;
  view.flag = 7;
  manager().SaveMapWindow(&map, 0, nullptr, &view);
  const auto stored = mapKey("1")->binary("MapWindow");
  ASSERT_EQ(stored->size(), 104u);
  // No block was passed to the save, and bytes 4 to 47 of the record are zero.
  EXPECT_EQ(stored->substr(4, 44), std::string(44, '\0'));

  MapWindow loaded;
  // The width is preset to 11 because it is not restored: the saved 500 must not appear, and the
  // caller's value must stay.
  loaded.drawnRect.width = 11;
  std::int16_t value = -5;
  std::uint8_t block[44];
  ASSERT_EQ(manager().LoadMapWindow(&map, &value, block, &loaded), 1);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(loaded.drawnRect.centerX, 0x63646B96);
  EXPECT_EQ(loaded.drawnRect.centerY, 0x195EF76F);
  EXPECT_EQ(loaded.drawnRect.width, 11);
  // Exact comparison is intended, as the double must come back unchanged.
  EXPECT_EQ(loaded.scale, 38.64);
  EXPECT_EQ(loaded.reserved, 0.0);
  EXPECT_EQ(loaded.rotation, 0.5);
  EXPECT_EQ(loaded.tilt, 1.25);
  EXPECT_EQ(loaded.viewMode, 3);
  EXPECT_EQ(loaded.flag, 7);
  EXPECT_EQ(loaded.clientRect.right, 0);
}

TEST_F(PreferenceTest, AViewWithoutStateOrOfAnotherSizeLeavesTheRecordAlone) {
  const TerravaMapID map = mapNamed(1);
  MapWindow empty;
  // With marker -1 the view counts as having no state. The load still reports a record, but 99.0
  // must not reach the caller's scale.
  empty.marker = -1;
  empty.scale = 99.0;
  manager().SaveMapWindow(&map, 0, nullptr, &empty);
  MapWindow view;
  view.scale = 38.64;
  EXPECT_EQ(manager().LoadMapWindow(&map, nullptr, nullptr, &view), 1);
  EXPECT_EQ(view.scale, 38.64);

  // Only 104 bytes make a valid record. An emptied value, one byte less and one byte more all give
  // -1 and leave the view untouched.
  for (std::size_t size : {0u, 103u, 105u}) {
    mapKey("1")->setBinary("MapWindow", std::string(size, '\x11'));
    EXPECT_EQ(manager().LoadMapWindow(&map, nullptr, nullptr, &view), -1) << size;
    EXPECT_EQ(view.scale, 38.64);
  }
}

// The list works on table_ through a pointer. Destroy runs in the destructor body, before table_
// goes away and before the base fixture terminates the manager.
class CategoryFlagsTest : public PreferenceTest {
 protected:
  CategoryFlagsTest() : list_(CategoryList::Create()) {}
  ~CategoryFlagsTest() override { list_->Destroy(); }
  // The last argument is narrowed to 8 bits, so numbers stay distinct up to 256 categories; the
  // largest test uses 255.
  void fill(int count, int flag) {
    for (int i = 0; i < count; ++i) table_.Add("C" + std::to_string(i), flag, std::uint8_t(i));
    list_->Attach(&table_);
  }
  pictora::CategoryTable table_;
  CategoryList* list_;
};

TEST_F(CategoryFlagsTest, AMapSeenForTheFirstTimeKeepsItsFlagsAndGetsAKey) {
  fill(3, 1);
  const TerravaMapID map = mapNamed(4);
  EXPECT_EQ(manager().LoadCategoryFlags(&map, list_), -1);
  // Loading alone creates the key with the identity, but writes no flags into it.
  EXPECT_EQ(mapKey("1")->valueNames(), std::vector<std::string>{"Map ID"});
  EXPECT_EQ(table_[2].flag, 1);
}

TEST_F(CategoryFlagsTest, AllTwoHundredFiftyFiveFlagsRoundTrip) {
  fill(255, 0);
  for (int i = 0; i < 255; i += 3) table_[i].flag = i + 1;
  const TerravaMapID map = mapNamed(1);
  manager().SaveCategoryFlags(&map, list_);
  EXPECT_EQ(mapKey("1")->binary("Show Flags")->size(), 255u * 4);
  // Overwrites every flag, including the zeros, so an entry the load skipped would show as -1.
  for (int i = 0; i < 255; ++i) table_[i].flag = -1;
  ASSERT_EQ(manager().LoadCategoryFlags(&map, list_), 1);
  for (int i = 0; i < 255; ++i) EXPECT_EQ(table_[i].flag, i % 3 == 0 ? i + 1 : 0) << i;
}

TEST_F(CategoryFlagsTest, FlagsForFewerCategoriesAreNotRead) {
  fill(4, 1);
  const TerravaMapID map = mapNamed(1);
  manager().SaveCategoryFlags(&map, list_);
  // Twelve bytes hold three flags for four categories. They are zero, so even a partial load would
  // turn some flag from 1 to 0.
  mapKey("1")->setBinary("Show Flags", std::string(12, '\0'));
  EXPECT_EQ(manager().LoadCategoryFlags(&map, list_), -1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(table_[i].flag, 1);
  // Without a list the same short record is reported as found.
  EXPECT_EQ(manager().LoadCategoryFlags(&map, nullptr), 1);
}

TEST_F(PreferenceTest, InformationChoiceDefaultsToByCategory) {
  int a = -1, b = -1, c = -1;
  EXPECT_EQ(manager().GetInfoPreference(&a, &b, &c), 8);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 0);
  preferenceKey().setDword("Terrava Info Preference", 2);
  manager().GetInfoPreference(&a, &b, &c);
  EXPECT_EQ(a, 2);
  // An emptied value is a missing one, not choice 0 ("show all").
  preferenceKey().setBinary("Terrava Info Preference", std::string());
  manager().GetInfoPreference(&a, &b, &c);
  EXPECT_EQ(a, 1);
}

// Needs no registry, so it runs without the fixture. The list keeps no flags of its own that could
// drift: each write is checked in the table itself, which must outlive the list.
TEST(CategoryListTest, ReportsItsTableAndWritesFlagsInPlace) {
  pictora::CategoryTable table;
  table.Add("roads", 1, 1);
  table.Add("rails", 0, 2);
  auto* list = static_cast<preference::CategoryListImpl*>(CategoryList::Create());
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->Attach(&table), 2);
  std::int32_t flags[2] = {};
  int mode = -1;
  list->GetAllFlags(flags, &mode);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(mode, 0);
  const std::int32_t set[2] = {0, 5};
  list->SetAllFlags(set, 3);
  EXPECT_EQ(table[1].flag, 5);
  EXPECT_EQ(list->GetMode(), 3);
  std::string name;
  EXPECT_EQ(list->GetItem(1, name), 5);
  EXPECT_EQ(name, "rails");
  list->SetItemFlag(0, 9);
  EXPECT_EQ(table[0].flag, 9);
  list->Destroy();
}

}  // namespace
