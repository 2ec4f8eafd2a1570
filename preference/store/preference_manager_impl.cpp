/*
 * Keeps the program's settings in the registry below the current user's root key: program-wide
 * values in the "Preference" section, per-map values in numbered subkeys under it. Initialize must
 * run first, since it sets the root key and builds the in-memory table that pairs subkeys with map
 * identities. Saving or loading anything for a map goes through GetMapKey, which finds, makes or
 * recycles a subkey, so even a load can write to the registry. Changes made in the category dialog
 * come back here, where they are stored and then passed on to the program.
 */
#include "preference_manager_impl.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "../dialog/category_display_dialog.h"
#include "orlique/app_services.h"
#include "platform/registry.h"
#include "platform/system_error.h"
#include "preference/category_list.h"
#include "stored_records.h"

namespace preference {
namespace {

// These names are part of the stored format: renaming one makes the values already written under
// it unreachable. "Map ID", "MapWindow" and "Show Flags" sit in a map's own subkey, the others in
// the section itself.
constexpr const char* kRestoreMap = "Restore Map";
constexpr const char* kSumOfMapID = "Sum of MapID";
constexpr const char* kOldestMapID = "Oldest MapID";
constexpr const char* kMapID = "Map ID";
constexpr const char* kMapWindow = "MapWindow";
constexpr const char* kInfoPreference = "Terrava Info Preference";
constexpr const char* kShowFlags = "Show Flags";
constexpr const char* kAppWindow = "App Window";

constexpr std::size_t kMapIDSize = sizeof(TerravaMapID);

// A subkey name the program made: decimal 1 to 50 without sign or leading zero.
std::optional<int> mapKeyNumber(const std::string& name) {
  int n = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
  // "12a" fails because parsing stops before the end, "007" because of its leading zero. An empty
  // name already fails through the error code, so name[0] is not evaluated for it.
  if (ec != std::errc() || end != name.data() + name.size() || name.empty() || name[0] == '0')
    return std::nullopt;
  // "-5" parses as a number and is turned away only here, as is "51". GetMapKey relies on this
  // range when it uses the result as an index.
  if (n < 1 || n > kMaxMapKeys) return std::nullopt;
  return n;
}

}  // namespace

PreferenceManagerImpl::PreferenceManagerImpl() = default;
PreferenceManagerImpl::~PreferenceManagerImpl() = default;

int PreferenceManagerImpl::Initialize(Orlique* application) {
  application_ = application;
  rootKey_ = Orlique::GetAppRootKey();
  registry_.SetRegistryKey(HKEY_CURRENT_USER, rootKey_.c_str());
  LoadMapKeyTable();
  return 1;
}

// The dialog has to be deleted here, because a QPointer does not delete its target and the manager
// itself is a static object that lives until the program exits.
void PreferenceManagerImpl::Terminate() {
  CloseCategoryDialog();
  table_.clear();
}

// The parent matters only when the dialog is made; a further call just applies the new flags and
// shows the existing one. If the parent has destroyed the dialog meanwhile, the QPointer is null
// and a new one is built.
int PreferenceManagerImpl::ShowCategoryDialog(int flags, QWidget* parent) {
  if (!dialog_) {
    dialog_ = new CategoryDisplayDialog(*this, parent);
    int choice = 1, unused1 = 0, unused2 = 0;
    GetInfoPreference(&choice, &unused1, &unused2);
    dialog_->setChoice(choice);
    dialog_->SetMapDoc(Orlique::GetMapDoc());
  }
  dialog_->EnableChoices(flags);
  dialog_->show();
  return 1;
}

QWidget* PreferenceManagerImpl::GetCategoryDialog() { return dialog_; }

int PreferenceManagerImpl::CloseCategoryDialog() {
  // Deleting a null pointer does nothing, so closing is also fine when no dialog was opened or its
  // parent has already destroyed it.
  delete dialog_.data();
  dialog_ = nullptr;
  return 1;
}

void PreferenceManagerImpl::OnCategoryDialogChanged(int flags) {
  // Bit 8 marks a change to the category choice: flags of 4 give 4 & 8 = 0 and nothing is written
  // or applied, while 8 or 12 pass.
  if (!dialog_ || (flags & 8) == 0) return;
  const int choice = dialog_->choice();
  registry_.WriteProfileInt(section_.c_str(), kInfoPreference, choice);
  const int showFlags = dialog_->showFlag() == 1 ? 8 : 0;
  registry_.WriteProfileInt(section_.c_str(), "", showFlags);
  Orlique::RealizeLayerSelection(unsigned(flags), unsigned(showFlags), choice, 0, 0);
}

// Only an open dialog is refilled; one opened later asks Orlique for the document itself.
void PreferenceManagerImpl::SetMapDoc(MapDoc* document) {
  document_ = document;
  if (dialog_) dialog_->SetMapDoc(document);
}

std::optional<std::string> PreferenceManagerImpl::readBinary(const std::string& section, const char* name) {
  unsigned char* data = nullptr;
  unsigned size = 0;
  if (!registry_.GetProfileBinary(section.c_str(), name, &data, &size)) return std::nullopt;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // The registry hands over an array that the caller owns, so it is released once its bytes are
  // copied.
  delete[] data;
  return bytes;
}

// A failure is logged and whatever was collected so far is returned, which is why GetMapKey also
// consults its table.
std::vector<int> PreferenceManagerImpl::existingSubKeyNumbers() const {
  std::vector<int> numbers;
  try {
    if (auto key =
            platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, rootKey_ + "\\" + section_)) {
      for (const auto& name : key->subKeyNames())
        if (auto n = mapKeyNumber(name)) numbers.push_back(*n);
    }
  } catch (const platform::SystemError& e) {
    std::fprintf(stderr, "Preference: cannot list the per-map settings: %s\n", e.what());
  }
  return numbers;
}

bool PreferenceManagerImpl::deleteUserKey(const std::string& path) {
  try {
    // Opened for writing at the top of the user's registry, as the subkey is deleted through a key
    // above it; `path` is relative to the root key.
    auto root = platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, "",
                                            platform::RegistryAccess::ReadWrite);
    return root && root->deleteSubKey(rootKey_ + "\\" + path);
  } catch (const platform::SystemError& e) {
    std::fprintf(stderr, "Preference: cannot delete %s: %s\n", path.c_str(), e.what());
    return false;
  }
}

// Replaces every entry, so pointers into the old table do not survive this call.
void PreferenceManagerImpl::LoadMapKeyTable() {
  registry_.SetRegistryKey(HKEY_CURRENT_USER, rootKey_.c_str());
  table_.clear();
  const unsigned sum = registry_.GetProfileIntA(section_.c_str(), kSumOfMapID, 0);
  std::vector<std::string> names;
  try {
    if (auto key =
            platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, rootKey_ + "\\" + section_))
      names = key->subKeyNames();
  } catch (const platform::SystemError& e) {
    std::fprintf(stderr, "Preference: cannot list the per-map settings: %s\n", e.what());
  }
  for (const auto& name : names) {
    auto entry = std::make_unique<MapKeyEntry>();
    entry->path = section_ + "\\" + name;
    const auto id = readBinary(entry->path, kMapID);
    // A subkey without a whole identity belongs to no map we can recognise.
    if (!id || id->size() < kMapIDSize) continue;
    std::memcpy(entry->mapID.bytes, id->data(), kMapIDSize);
    table_.push_back(std::move(entry));
  }
  // The stored count is only a copy of the table size and is corrected when the two disagree, for
  // example 12 stored but 11 readable identities.
  if (table_.size() != sum) registry_.WriteProfileInt(section_.c_str(), kSumOfMapID, int(table_.size()));
}

// Returns a path relative to the root key. A known map is found by comparing identity bytes; an
// unknown one gets a free number, or takes over another map's subkey once none is left.
std::string PreferenceManagerImpl::GetMapKey(const TerravaMapID& map) {
  for (const auto& entry : table_)
    if (std::memcmp(entry->mapID.bytes, map.bytes, kMapIDSize) == 0) return entry->path;

  auto writeMapID = [&](const std::string& path) {
    registry_.WriteProfileBinary(path.c_str(), kMapID, const_cast<std::uint8_t*>(map.bytes), kMapIDSize);
  };

  if (table_.size() < std::size_t(kMaxMapKeys)) {
    // The lowest number that no subkey carries yet, so that a new map never takes over the
    // subkey of another (the subkeys need not be numbered without gaps).
    std::vector<bool> taken(kMaxMapKeys + 1, false);
    // The registry scan also finds subkeys without a readable identity, and the table covers the
    // numbers it knows if the scan failed. With 1, 2 and 4 taken, the loop below settles on 3.
    for (int n : existingSubKeyNumbers()) taken[n] = true;
    for (const auto& entry : table_)
      if (auto n = mapKeyNumber(entry->path.substr(section_.size() + 1))) taken[*n] = true;
    for (int n = 1; n <= kMaxMapKeys; ++n) {
      if (taken[n]) continue;
      auto entry = std::make_unique<MapKeyEntry>();
      entry->path = section_ + "\\" + std::to_string(n);
      entry->mapID = map;
      // Copied before the move, after which `entry` is null.
      const std::string path = entry->path;
      table_.push_back(std::move(entry));
      registry_.WriteProfileInt(section_.c_str(), kSumOfMapID, int(table_.size()));
      writeMapID(path);
      // As long as free numbers are being handed out, recycling is set to begin at subkey 1.
      registry_.WriteProfileInt(section_.c_str(), kOldestMapID, 1);
      return path;
    }
    // Every number is carried by some subkey, also by ones without a readable identity:
    // recycle as when the table is full.
  }

  // Recycling goes round by number, not by last use. A missing value reads as -1 and starts the
  // round at 1.
  int k = int(registry_.GetProfileIntA(section_.c_str(), kOldestMapID, -1));
  if (k == -1) k = 1;
  const std::string wanted = section_ + "\\" + std::to_string(k);
  // If subkey k is not in the table, the first entry is recycled instead; with an empty table, the
  // path for k itself is used.
  MapKeyEntry* chosen = table_.empty() ? nullptr : table_.front().get();
  for (const auto& entry : table_)
    if (entry->path == wanted) chosen = entry.get();
  std::string path = chosen ? chosen->path : wanted;
  if (chosen) chosen->mapID = map;
  // The deletion must come before the new identity is written: it clears the previous map's window
  // and category flags, which would otherwise be loaded for the new map.
  deleteUserKey(path);
  writeMapID(path);
  // Wraps from the last number to the first: 49 gives 50, while 50 gives 51 % 51 = 0, which is
  // stored as 1.
  const int next = (k + 1) % (kMaxMapKeys + 1);
  registry_.WriteProfileInt(section_.c_str(), kOldestMapID, next == 0 ? 1 : next);
  if (!chosen) {
    auto entry = std::make_unique<MapKeyEntry>();
    entry->path = path;
    entry->mapID = map;
    table_.push_back(std::move(entry));
  }
  return path;
}

void PreferenceManagerImpl::SaveMapWindow(const TerravaMapID* map, std::int16_t value,
                                          const std::uint8_t* block, const MapWindow* view) {
  // Checked before GetMapKey, so that a call with nothing to save does not claim or recycle a
  // subkey.
  if (!map || !view) return;
  const std::string path = GetMapKey(*map);
  std::string bytes = encodeMapWindow(value, block, *view);
  registry_.WriteProfileBinary(path.c_str(), kMapWindow, reinterpret_cast<unsigned char*>(bytes.data()),
                               unsigned(bytes.size()));
}

// Returns 1 when a valid record was read, otherwise -1 with the outputs untouched. Each output may
// be null; `block` must have room for kPlacementBlockSize bytes.
int PreferenceManagerImpl::LoadMapWindow(const TerravaMapID* map, std::int16_t* value, std::uint8_t* block,
                                         MapWindow* view) {
  if (!map) return -1;
  const std::string path = GetMapKey(*map);
  const auto bytes = readBinary(path, kMapWindow);
  if (!bytes) return -1;
  const auto stored = decodeMapWindow(*bytes);
  if (!stored) return -1;
  if (value) *value = stored->value;
  if (block) std::memcpy(block, stored->block.data(), kPlacementBlockSize);
  // A marker of -1 means that the record carries no view: value and block are still delivered and
  // the result is still 1, but the caller's view stays as it was.
  if (view && stored->marker != kNoViewMarker) applyStoredView(stored->view, *view);
  return 1;
}

void PreferenceManagerImpl::SaveRestoreMaps(int count, const TerravaMapID* const* maps) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes.append(reinterpret_cast<const char*>(maps[i]->bytes), kMapIDSize);
  registry_.WriteProfileBinary(section_.c_str(), kRestoreMap, reinterpret_cast<unsigned char*>(bytes.data()),
                               unsigned(bytes.size()));
}

int PreferenceManagerImpl::LoadRestoreMaps(int* count, TerravaMapID*** maps) {
  *count = 0;
  *maps = nullptr;
  const auto bytes = readBinary(section_, kRestoreMap);
  if (!bytes) return 0;
  // The identities are stored back to back without a count, so the length gives their number; an
  // incomplete one at the end is dropped by the division.
  const std::size_t n = bytes->size() / kMapIDSize;
  if (n == 0) return 0;
  // Ownership of the array and its elements passes to the caller, who returns both through
  // FreeRestoreMaps with the same count.
  auto** list = new TerravaMapID*[n];
  for (std::size_t i = 0; i < n; ++i) {
    list[i] = new TerravaMapID;
    std::memcpy(list[i]->bytes, bytes->data() + i * kMapIDSize, kMapIDSize);
  }
  *maps = list;
  *count = int(n);
  return 1;
}

int PreferenceManagerImpl::GetInfoPreference(int* a, int* b, int* c) {
  // Without a stored value the choice is 1, the ticked categories. The result is 8 whatever is
  // stored.
  if (a) *a = int(registry_.GetProfileIntA(section_.c_str(), kInfoPreference, 1));
  if (b) *b = 0;
  if (c) *c = 0;
  return 8;
}

void PreferenceManagerImpl::SaveCategoryFlags(const TerravaMapID* map, CategoryList* list) {
  if (!map) return;
  const std::string path = GetMapKey(*map);
  if (!list) return;
  const unsigned n = list->GetCount();
  std::vector<std::int32_t> flags(n);
  int mode = 0;
  if (n) list->GetAllFlags(flags.data(), &mode);
  std::string bytes(std::size_t(n) * 4, '\0');
  // Each flag becomes four bytes, lowest first, so a flag of 1 is stored as 01 00 00 00 and three
  // categories take 12 bytes. LoadCategoryFlags reverses this.
  for (unsigned i = 0; i < n; ++i)
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = char((std::uint32_t(flags[i]) >> (8 * b)) & 0xFF);
  registry_.WriteProfileBinary(path.c_str(), kShowFlags, reinterpret_cast<unsigned char*>(bytes.data()),
                               unsigned(bytes.size()));
}

int PreferenceManagerImpl::LoadCategoryFlags(const TerravaMapID* map, CategoryList* list) {
  if (!map) return -1;
  LoadMapKeyTable();
  const std::string path = GetMapKey(*map);
  try {
    if (!platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, rootKey_ + "\\" + path)) return -1;
  } catch (const platform::SystemError&) {
    return -1;
  }
  // Without a list the call only reports whether the map's subkey can be opened.
  if (!list) return 1;
  const auto bytes = readBinary(path, kShowFlags);
  if (!bytes) return -1;
  const unsigned n = list->GetCount();
  // Flags for fewer categories than the map has were stored for another table: not ours.
  if (bytes->size() < std::size_t(n) * 4) return -1;
  std::vector<std::int32_t> flags(n);
  for (unsigned i = 0; i < n; ++i) {
    std::uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= std::uint32_t(std::uint8_t((*bytes)[4 * i + b])) << (8 * b);
    flags[i] = std::int32_t(v);
  }
  list->SetAllFlags(flags.data(), 0);
  return 1;
}

int PreferenceManagerImpl::SaveAppWindow(const WindowPlacement* placement) {
  if (!placement) return 0;
  std::string bytes = encodePlacement(*placement);
  return registry_.WriteProfileBinary(section_.c_str(), kAppWindow,
                                      reinterpret_cast<unsigned char*>(bytes.data()), unsigned(bytes.size()));
}

int PreferenceManagerImpl::LoadAppWindow(WindowPlacement* placement) {
  const auto bytes = readBinary(section_, kAppWindow);
  if (!bytes) return 0;
  const auto decoded = decodePlacement(*bytes);
  if (!decoded) return 0;
  // A null placement is allowed and turns the call into a test for a usable record.
  if (placement) *placement = *decoded;
  return 1;
}

}  // namespace preference

namespace {
preference::PreferenceManagerImpl thePreferenceManager;
}

PreferenceManager& PreferenceManager::soleInstance = thePreferenceManager;

void PreferenceManager::FreeRestoreMaps(int count, TerravaMapID** maps) {
  if (!maps) return;
  for (int i = 0; i < count; ++i) delete maps[i];
  delete[] maps;
}
