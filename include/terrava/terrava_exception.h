#pragma once
// The one exception of the disc map reader: a code and an optional detail text. Codes 0..42 are
// errno values, 1000..1094 the reader's own (see TerravaError). The message text is composed
// into the exception itself, so every thread reads its own copy.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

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
constexpr std::uint32_t NoMoreMapHandles = 1000;
constexpr std::uint32_t NonMapFile = 1002;
constexpr std::uint32_t UnknownFormatVersion = 1005;
constexpr std::uint32_t NoMoreMemory = 1009;
constexpr std::uint32_t MapHandleNotOpened = 1025;
constexpr std::uint32_t Unimplemented = 1028;
constexpr std::uint32_t ProgrammingError = 1031;
constexpr std::uint32_t ReadIOError = 1040;
constexpr std::uint32_t SubclassResponsibility = 1043;
constexpr std::uint32_t InconsistentData = 1049;
constexpr std::uint32_t AssumptionFailed = 1056;
constexpr std::uint32_t NoMoreRoadHandles = 1061;
constexpr std::uint32_t RoadHandleNotCreated = 1062;
constexpr std::uint32_t NoDiscFound = 1072;
constexpr std::uint32_t CantLoadVxd = 1086;
constexpr std::uint32_t DriveNotReady = 1087;
constexpr std::uint32_t VxdOccupied = 1091;
constexpr std::uint32_t RecoverableReadError = 1092;
constexpr std::uint32_t CantOpenLogicalDrive = 1093;
}  // namespace TerravaError

// The table message of a reader code (1000..1094), or nullptr.
TERRAVA_EXPORT const char* terravaMessage(std::uint32_t code) noexcept;
