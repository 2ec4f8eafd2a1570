#pragma once
// A memory card that is slow to answer, or stops answering, for tests of the program's end and of
// its looks at a card: the folder `source` seen at `mountPoint` through the slow_card FUSE driver
// (testing/tools/slow_card.cpp), in the test's own mount namespace. While it is slow, every call to
// it is answered only after the delay; a driver that stopped answers nothing, as a card in a reader
// that hangs: a call made then waits in the kernel until the driver goes on.
//
// The test's thread must be in its own mount namespace (enterOwnMountNamespaceForFuse), and the
// program under test started from it, so that both see the card.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class SlowCard {
 public:
  // Null, with `why`, when the card cannot be mounted here (no FUSE, the driver not built).
  static std::unique_ptr<SlowCard> mount(const std::filesystem::path& source,
                                         const std::filesystem::path& mountPoint, int delayMs,
                                         std::string& why);
  // Unmounts the card and ends its driver (going on first, when it was stopped).
  ~SlowCard();
  SlowCard(const SlowCard&) = delete;
  SlowCard& operator=(const SlowCard&) = delete;

  const std::filesystem::path& mountPoint() const { return mountPoint_; }
  // Every call from now on waits for the delay; or is answered at once again.
  void slow();
  void quick();
  // The driver stops: calls made from now on never come back, until it goes on. Returns once every
  // thread of the driver has stopped (true), or says on standard error that one did not (false).
  bool stopAnswering();
  // The driver stops as the next call that begins with `call` comes in, as the calls() lines
  // begin ("write /PALM/A.PDB"): that call is never answered, nor any after it, until it goes on.
  // Once calls() shows it, the card has stopped there.
  void stopAtCall(const std::string& call);
  void answerAgain();
  // The calls the card was asked so far, one line each, in order: the call, its path, the thread
  // that made it and when, in milliseconds ("getattr /CARDEL.IND 4711 123456").
  std::vector<std::string> calls() const;
  // Waits until a call after the first `after` calls makes `wanted` true, `timeout` at the most
  // (longer under the test build's brakes, which slow the program that makes the calls).
  bool waitForCall(std::size_t after, const std::function<bool(const std::string&)>& wanted,
                   std::chrono::milliseconds timeout) const;

 private:
  SlowCard(std::filesystem::path mountPoint, std::filesystem::path log, pid_t driver)
      : mountPoint_(std::move(mountPoint)), log_(std::move(log)), driver_(driver) {}
  std::filesystem::path stopAtFile() const { return log_.string() + ".stop-at"; }

  std::filesystem::path mountPoint_;
  std::filesystem::path log_;
  pid_t driver_;
  bool stopped_ = false;
};

}  // namespace testsupport
