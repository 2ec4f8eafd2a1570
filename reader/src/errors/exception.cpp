/*
 * Builds an exception's message once, at construction, from its code and optional detail.
 */
#include <cstdio>
#include <cstring>

#include "terrava/terrava_exception.h"

TerravaException::TerravaException(std::uint32_t c) : code(c) { compose(); }

TerravaException::TerravaException(std::uint32_t c, std::string d) : code(c), detail(std::move(d)) { compose(); }

void TerravaException::compose() noexcept {
  // snprintf cuts at the buffer: a long detail is truncated, never overflows.
  if (code <= 42) {
    // Codes up to 42 use the C library's errno text, so 2 reads "No such file or directory". The
    // detail is stored but not added to this text.
    const char* text = strerrordesc_np(static_cast<int>(code));
    std::snprintf(text_, sizeof text_, "%s", text ? text : "Unknown error");
  } else if (const char* message = terravaMessage(code)) {
    if (detail) {
      std::snprintf(text_, sizeof text_, "%s WITH %s", message, detail->c_str());
    } else {
      std::snprintf(text_, sizeof text_, "%s", message);
    }
  } else {
    std::snprintf(text_, sizeof text_, "Unknown exception:%d", static_cast<int>(code));
  }
}
