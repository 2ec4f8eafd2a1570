#pragma once
// The exceptions of the converter's thread and system layer. Each writes its message into a
// caller's buffer; Message() is the same text as a string.

#include <string>

namespace tilewright {

class XnException {
 public:
  virtual ~XnException() = default;
  // Writes the NUL-terminated message, cut (never inside a double-byte character) so that it
  // fits `length` bytes with its NUL; a length of 0 means 1024.
  virtual void what(char* buffer, unsigned length) const = 0;
  std::string Message() const;

 protected:
  static void CopyMessage(const std::string& message, char* buffer, unsigned length);
};

// Thrown at a cancellation point of a thread that was cancelled.
class XnThreadAborted : public XnException {
 public:
  void what(char* buffer, unsigned length) const override;
};

// A failed system call, with the errno it left (taken when the exception is made).
class XnWINAPI : public XnException {
 public:
  XnWINAPI();  // takes errno
  explicit XnWINAPI(int errorNumber) : errorNumber_(errorNumber) {}
  int ErrorNumber() const { return errorNumber_; }
  void what(char* buffer, unsigned length) const override;

 private:
  int errorNumber_;
};

}  // namespace tilewright
