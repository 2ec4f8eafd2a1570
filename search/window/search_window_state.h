#pragma once
// What the search window remembers across runs, in the settings store below the program's key
// under "TerravaSrch\SpotDlgInfo": its size, the pages' choices and the facility list's column
// widths. One record for the library, filled each time a search window is made.

#include <array>
#include <cstdint>
#include <string>

namespace search {

struct SearchWindowState {
  std::uint32_t width = 210;
  std::uint32_t height = 320;
  std::uint32_t selTab = 0;
  std::uint32_t addrRadio = 0;
  std::string addrTodo;  // CP932; "東京都" until read
  std::int32_t instCategory = 0;
  std::array<std::uint32_t, 4> instColumnWidths{100, 70, 70, 70};
  std::array<std::uint32_t, 2> upColumnWidths{100, 70};
  std::array<std::string, 4> upComboBoxes;  // CP932
  std::array<std::uint32_t, 4> upRadioBoxes{1, 1, 0, 0};

  SearchWindowState();
  static SearchWindowState& instance();
};

// "<program key>\TerravaSrch\SpotDlgInfo".
std::string searchWindowStateKey();
// Reads every value; one that cannot be read takes its default, which is written back. When the
// key cannot be opened the record keeps what it held.
void LoadSearchWindowState(SearchWindowState& state);
// Writes every value of the record; a store that cannot be written is left as it is.
void SaveSearchWindowState(const SearchWindowState& state);

}  // namespace search
