/*
 * Moves the search window's remembered values between one shared record and the registry key of
 * the current user. Loading handles each value on its own: a missing one is replaced by its
 * default, which is also written back, so the key is complete after a first run. Saving writes the
 * same names from the record. Registry errors end either operation quietly, so the window works
 * without a usable store.
 */
#include "window/search_window_state.h"

#include <cstdio>
#include <optional>

#include "orlique/app_services.h"
#include "platform/registry.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace search {

namespace {

constexpr std::size_t kStringBuffer = 256;

// Builds names that count from 1. The longest used here, "InstColumnWidth4", has 16 characters and
// fits the buffer; snprintf would cut a longer one.
std::string numbered(const char* format, int n) {
  char name[32];
  std::snprintf(name, sizeof name, format, n);
  return name;
}

// Reads one value into `field`; a value that cannot be read gets the default written back.
void loadDword(platform::RegistryKey& key, const std::string& name, std::uint32_t& field,
               std::uint32_t fallback) {
  if (std::optional<std::uint32_t> v = key.dword(name)) {
    field = *v;
    return;
  }
  field = fallback;
  key.setDword(name, fallback);
}

// A stored text of 300 bytes is cut to 255 in the record, while the stored value itself stays as
// it is.
void loadString(platform::RegistryKey& key, const std::string& name, std::string& field,
                const std::string& fallback) {
  if (std::optional<std::string> v = key.string(name)) {
    // Read through a buffer of 256 bytes, its last one the terminator.
    field = v->substr(0, kStringBuffer - 1);
    return;
  }
  field = fallback;
  key.setString(name, fallback);
}

}  // namespace

// The literals are UTF-8 and the record holds CP932, so they are converted here. Only the third
// combo text has a default that is not empty.
SearchWindowState::SearchWindowState()
    : addrTodo(platform::utf8ToCp932("東京都")), upComboBoxes{"", "", platform::utf8ToCp932("あり"), ""} {}

// Created on first use and kept until the program ends, so callers may hold the reference.
SearchWindowState& SearchWindowState::instance() {
  static SearchWindowState state;
  return state;
}

std::string searchWindowStateKey() { return Orlique::GetAppRootKey() + "\\TerravaSrch\\SpotDlgInfo"; }

void LoadSearchWindowState(SearchWindowState& state) {
  // A fresh record, so a missing value falls back to the built-in default and not to what `state`
  // held before.
  const SearchWindowState defaults;
  try {
    platform::RegistryKey key =
        platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, searchWindowStateKey());
    loadDword(key, "Width", state.width, defaults.width);
    loadDword(key, "Height", state.height, defaults.height);
    loadDword(key, "SelTab", state.selTab, defaults.selTab);
    loadDword(key, "AddrRadio", state.addrRadio, defaults.addrRadio);
    loadString(key, "AddrTodo", state.addrTodo, defaults.addrTodo);
    // The store holds unsigned values only, so the signed category passes through a 32-bit cast
    // both ways: -1 is stored as 0xFFFFFFFF and reads back as -1.
    std::uint32_t category = 0;
    loadDword(key, "InstCategory", category, 0);
    state.instCategory = static_cast<std::int32_t>(category);
    for (int i = 0; i < 4; ++i)
      loadDword(key, numbered("InstColumnWidth%d", i + 1), state.instColumnWidths[i],
                defaults.instColumnWidths[i]);
    for (int i = 0; i < 2; ++i)
      loadDword(key, numbered("UPColumnWidth%d", i + 1), state.upColumnWidths[i], defaults.upColumnWidths[i]);
    for (int i = 0; i < 4; ++i)
      loadString(key, numbered("UPComboBox%d", i + 1), state.upComboBoxes[i], defaults.upComboBoxes[i]);
    for (int i = 0; i < 4; ++i)
      loadDword(key, numbered("UPRadioBox%d", i + 1), state.upRadioBoxes[i], defaults.upRadioBoxes[i]);
  } catch (const platform::SystemError&) {
    // A store that cannot be opened or written leaves the record as it was.
  }
}

// The names must match those that LoadSearchWindowState reads; one changed on this side alone
// would make the next load take an old value or the default.
void SaveSearchWindowState(const SearchWindowState& state) {
  try {
    platform::RegistryKey key =
        platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, searchWindowStateKey());
    key.setDword("Width", state.width);
    key.setDword("Height", state.height);
    key.setDword("SelTab", state.selTab);
    key.setDword("AddrRadio", state.addrRadio);
    key.setString("AddrTodo", state.addrTodo);
    key.setDword("InstCategory", static_cast<std::uint32_t>(state.instCategory));
    for (int i = 0; i < 4; ++i) key.setDword(numbered("InstColumnWidth%d", i + 1), state.instColumnWidths[i]);
    for (int i = 0; i < 2; ++i) key.setDword(numbered("UPColumnWidth%d", i + 1), state.upColumnWidths[i]);
    for (int i = 0; i < 4; ++i) key.setString(numbered("UPComboBox%d", i + 1), state.upComboBoxes[i]);
    for (int i = 0; i < 4; ++i) key.setDword(numbered("UPRadioBox%d", i + 1), state.upRadioBoxes[i]);
  } catch (const platform::SystemError&) {
  }
}

}  // namespace search
