#pragma once
// A look at a card that is told to give up: the program is ending, or its looks were stopped. The
// card looker (platform/ui/card_looker.h) runs each look under the look's stop flag, and from the
// moment the flag is set every call the look makes through the process's file system
// (currentFileSystem) fails at once with ECANCELED, however deep in the program's card readers it
// is made: a look at a slow card ends within the call it is in, not after every call it had left.
//
// A look that has begun a change finishes it: removals and syncs go through (the write test's
// probe file is removed again), only new reads and new changes are refused. Code that reads a card
// through descriptors of its own asks lookGivenUp() between its calls.

#include <atomic>
#include <string>

#include "platform/platform_export.h"

namespace platform {

// While alive, the calling thread's card work gives up once `stop` is set. Null changes nothing.
class PLATFORM_EXPORT GiveUpScope {
 public:
  explicit GiveUpScope(const std::atomic<bool>* stop);
  ~GiveUpScope();
  GiveUpScope(const GiveUpScope&) = delete;
  GiveUpScope& operator=(const GiveUpScope&) = delete;

  // Whether the work gave up within this scope: a call was refused, or it asked lookGivenUp()
  // and was told yes. Work told to give up only after its last call has not given up.
  bool gaveUp() const;

 private:
  const std::atomic<bool>* previous_;
  bool previousGaveUp_;
};

// Whether the calling thread's look was told to give up; asked and told yes, the look gives up.
PLATFORM_EXPORT bool lookGivenUp();
// Throws SystemError(ECANCELED) naming `operation` when the calling thread's look was told to give up.
PLATFORM_EXPORT void giveUpIfTold(const std::string& operation);

}  // namespace platform
