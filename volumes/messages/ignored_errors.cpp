/*
 * Prints one line per error; the precision bounds the context, which need not end in NUL.
 */
#include "ignored_errors.h"

#include <cstdio>

namespace discora {

void reportIgnoredError(std::string_view context, const std::exception& error) noexcept {
  std::fprintf(stderr, "Discora: %.*s: %s\n", static_cast<int>(context.size()), context.data(), error.what());
}

}  // namespace discora
