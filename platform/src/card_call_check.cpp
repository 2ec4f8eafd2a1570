/*
 * Aborts a test run, with a stack trace on standard error, when the window's thread makes a call
 * that reaches a card. With ORLIQUE_TEST_CHECKS defined, cardCallsNoted wraps a file system so
 * that its calls come to noteCardCall, which asks the registered thread test first and looks at
 * the path only if that says yes. Without it, the same functions do nothing and hand the file
 * system back as it came.
 */
#include "platform/card_call_check.h"

#ifdef ORLIQUE_TEST_CHECKS
#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "call_watching_file_system.h"
#include "platform/card_hold.h"
#include "platform/drive_table.h"
#endif

namespace platform {

#ifdef ORLIQUE_TEST_CHECKS

namespace {

namespace fs = std::filesystem;

std::atomic<WindowThreadTest> windowThread{nullptr};

bool checking() {
  // Read once: the run sets it before the process starts.
  static const bool on = [] {
    const char* text = std::getenv("ORLIQUE_TEST_CARD_CALL_CHECK");
    return text && std::string(text) == "1";
  }();
  return on;
}

// Noting looks at the drive table, which reads files of its own: those are no card calls.
thread_local bool noting = false;

bool under(const fs::path& path, const fs::path& folder) {
  if (folder.empty()) return false;
  // Compares the text alone, so no symbolic link is followed and no card is touched. Under
  // /media/card, /media/card/a gives "a" and the folder itself ".", both counted; /media/card2
  // gives "../card2" and is not.
  const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

bool onACard(const fs::path& path) {
  // A call noted without a path counts as one to a card.
  if (path.empty()) return true;
  if (const std::shared_ptr<const CardHold> hold = currentCardHold(); hold && under(path, hold->root()))
    return true;
  const DriveTable drives = currentDrives();
  for (const DriveInfo& drive : drives.drives())
    if (drive.kind == DriveKind::Removable && under(path, drive.root)) return true;
  return false;
}

[[noreturn]] void reportAndEnd(const char* call, const fs::path& path) {
  std::fprintf(stderr, "Orlique test check: the window's thread called the card: %s %s\n", call,
               path.string().c_str());
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

void setWindowThreadTest(WindowThreadTest test) { windowThread = test; }

void noteCardCall(const char* call, const fs::path& path) {
  if (!checking() || noting) return;
  // Copied once, so that the pointer tested for null is the one called even if another thread
  // replaces it meanwhile.
  const WindowThreadTest test = windowThread;
  if (!test || !test()) return;
  noting = true;
  const bool card = onACard(path);
  noting = false;
  if (card) reportAndEnd(call, path);
}

std::shared_ptr<FileSystem> cardCallsNoted(std::shared_ptr<FileSystem> files) {
  // Only the window's thread's calls are noted: a file system is used on the thread that asked for it.
  const WindowThreadTest test = windowThread;
  // Decided here for good: a file system asked for before the test is registered stays unwrapped.
  if (!checking() || !test || !test()) return files;
  // The lambda captures nothing, since Watch is a plain function pointer.
  return std::make_shared<CallWatchingFileSystem>(
      std::move(files), [](const char* call, const fs::path& path) { noteCardCall(call, path); },
      CallWatchingFileSystem::Finishing::kWatched);
}

#else

void setWindowThreadTest(WindowThreadTest) {}

void noteCardCall(const char*, const std::filesystem::path&) {}

std::shared_ptr<FileSystem> cardCallsNoted(std::shared_ptr<FileSystem> files) { return files; }

#endif

}  // namespace platform
