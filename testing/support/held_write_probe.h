#pragma once
// A card whose write test is slow to answer: a decorator that stops the program's write probe (the
// file "CLWTEST.TMP" it makes in a card's root to learn whether the card can be written) at a gate
// until the test lets it go, and then answers as a writable card does, or fails it with `error`
// (as it was when the probe came) as a write-protected card does. Every other call goes through.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "platform/system_error.h"
#include "testing/support/forwarding_file_system.h"
#include "testing/support/held_gate.h"

namespace testsupport {

class HeldWriteProbe final : public ForwardingFileSystem {
 public:
  explicit HeldWriteProbe(int error = 0,
                          std::shared_ptr<platform::FileSystem> inner = platform::currentFileSystem())
      : ForwardingFileSystem(std::move(inner)), error(error) {}

  std::unique_ptr<platform::WritableFile> openForWrite(const std::filesystem::path& path) override {
    if (isProbe(path)) {
      const int failure = error;
      gate.holdHere();
      if (failure != 0) throw platform::SystemError(failure, "open " + path.string());
    }
    return inner_->openForWrite(path);
  }

  HeldGate gate;
  std::atomic<int> error;

 private:
  static bool isProbe(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name == "CLWTEST.TMP";
  }
};

}  // namespace testsupport
