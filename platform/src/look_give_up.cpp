#include "platform/look_give_up.h"

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "call_watching_file_system.h"
#include "give_up_file_system.h"
#include "platform/card_call_check.h"
#include "platform/system_error.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

thread_local const std::atomic<bool>* threadStop = nullptr;
thread_local bool threadGaveUp = false;

}  // namespace

GiveUpScope::GiveUpScope(const std::atomic<bool>* stop)
    : previous_(threadStop), previousGaveUp_(threadGaveUp) {
  if (stop) threadStop = stop;
  threadGaveUp = false;
}

GiveUpScope::~GiveUpScope() {
  threadStop = previous_;
  threadGaveUp = threadGaveUp || previousGaveUp_;
}

bool GiveUpScope::gaveUp() const { return threadGaveUp; }

bool lookGivenUp() {
  if (!threadStop || !threadStop->load()) return false;
  threadGaveUp = true;
  return true;
}

void giveUpIfTold(const std::string& operation) {
  // Asked between the calls of a card reader that reads through descriptors of its own.
  noteCardCall(operation.c_str());
  if (lookGivenUp()) throw SystemError(ECANCELED, operation + ": the look at the card was given up");
}

std::shared_ptr<FileSystem> givingUpWhenTold(std::shared_ptr<FileSystem> files) {
  if (!threadStop) return files;
  // What a look began it finishes: a probe file or a leftover goes, a change is synced.
  return std::make_shared<CallWatchingFileSystem>(
      std::move(files),
      [](const char* call, const fs::path& path) { giveUpIfTold(std::string(call) + " " + path.string()); },
      CallWatchingFileSystem::Finishing::kPassed);
}

}  // namespace platform
