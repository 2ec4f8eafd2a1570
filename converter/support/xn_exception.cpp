/*
 * Formats exception messages into caller-supplied buffers; the derived classes build their text
 * and pass it to CopyMessage, which does the cutting.
 */
#include "support/xn_exception.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/text.h"

namespace tilewright {

std::string XnException::Message() const {
  std::vector<char> buffer(1024);
  what(buffer.data(), static_cast<unsigned>(buffer.size()));
  return buffer.data();
}

void XnException::CopyMessage(const std::string& message, char* buffer, unsigned length) {
  if (!buffer) return;
  // With length 0 the caller's buffer must really hold 1024 bytes. One byte is kept for the NUL,
  // so a length of 1 yields an empty message.
  if (length == 0) length = 1024;
  const std::size_t kept = platform::cp932PrefixLength(message, length - 1);
  std::memcpy(buffer, message.data(), kept);
  buffer[kept] = '\0';
}

void XnThreadAborted::what(char* buffer, unsigned length) const {
  CopyMessage("XnThreadAborted", buffer, length);
}

// Construct it straight after the failed call, before another call can change errno.
XnWINAPI::XnWINAPI() : errorNumber_(errno) {}

void XnWINAPI::what(char* buffer, unsigned length) const {
  char text[256];
  // The GNU strerror_r gives a pointer that may or may not be our buffer.
  const char* system = strerror_r(errorNumber_, text, sizeof text);
  CopyMessage(std::string("XnWINAPI:") + system, buffer, length);
}

}  // namespace tilewright
