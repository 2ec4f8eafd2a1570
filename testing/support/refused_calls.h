#pragma once
// System calls refused as a sandbox's filter refuses them: container and service managers answer
// a call they do not know with EPERM (or ENOSYS) before the kernel sees it. The filter is the
// calling thread's alone and goes with it, so a test runs what must cope with it on a thread of
// its own; threads that thread starts inherit it.

#include <string>
#include <vector>

namespace testsupport {

// From now on the calling thread's calls of the numbers in `calls` (SYS_openat2, ...) fail with
// `errorNumber` without reaching the kernel. False, with the reason, where no filter can be put in
// (a machine of another architecture, a kernel without seccomp filters).
bool refuseCallsOnThisThread(const std::vector<long>& calls, int errorNumber, std::string& why);

}  // namespace testsupport
