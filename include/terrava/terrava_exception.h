#pragma once
// The one exception of the disc map reader: a code and an optional detail text. Codes 0..42 are
// errno values, 1000..1094 the reader's own (see
// terrava_error_table.h). The message text is composed
// into the exception itself, so every thread reads its own copy.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "terrava/terrava_error_table.h"
#include "terrava/terrava_export.h"

class TERRAVA_EXPORT TerravaException : public std::exception {
 public:
  static constexpr std::size_t kTextCapacity = 256;  // including the terminating zero

  explicit TerravaException(std::uint32_t code);
  TerravaException(std::uint32_t code, std::string detail);

  // The message: the C runtime's text for an errno value; the table message, followed by
  // " WITH " and the detail when there is one; "Unknown exception:<code>" otherwise. At most
  // 255 bytes.
  const char* strerr() const noexcept { return text_; }
  const char* what() const noexcept override { return text_; }

  std::uint32_t code;
  std::optional<std::string> detail;

 private:
  void compose() noexcept;
  char text_[kTextCapacity];
};

// The reader's own codes, by the name of their message.
namespace TerravaError {
#define TERRAVA_ERROR_CONSTANT(code, name, message) constexpr std::uint32_t name = code;
TERRAVA_ERROR_TABLE(TERRAVA_ERROR_CONSTANT)
#undef TERRAVA_ERROR_CONSTANT
}  // namespace TerravaError

// The table message of a reader code (1000..1094), or nullptr.
TERRAVA_EXPORT const char* terravaMessage(std::uint32_t code) noexcept;
