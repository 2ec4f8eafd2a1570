#pragma once
// Refusing a system suspend while a size calculation or card write is on screen: on Linux the
// refusal is a logind inhibitor lock ("sleep", block mode), held as long as the returned object
// lives. Where there is no system bus or no logind the lock is empty and nothing is refused.

#include <functional>
#include <memory>

namespace convoya {

using SuspendLock = std::shared_ptr<void>;
using SuspendLockSource = std::function<SuspendLock()>;

SuspendLock acquireSuspendLock();
// Replaces where the locks come from (tests); an empty function restores logind.
void setSuspendLockSource(SuspendLockSource source);

}  // namespace convoya
