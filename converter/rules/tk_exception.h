#pragma once
// The exception of the conversion rules, palettes and icons: a small value thrown by value.

namespace tilewright {

struct TKException {
  // A colour table, palette or bitmap that cannot be made.
  static constexpr int kCannotCreate = 1;
  // An icon set of that name exists already.
  static constexpr int kIconSetExists = 2;
  // The disc has no symbol colour tables.
  static constexpr int kNoSymbolColours = 3;

  int code = 0;
};

}  // namespace tilewright
