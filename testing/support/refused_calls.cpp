#include "testing/support/refused_calls.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace testsupport {
namespace {

#if defined(__x86_64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArchitecture = 0;
#endif

sock_filter statement(unsigned short code, unsigned value) { return BPF_STMT(code, value); }
sock_filter jump(unsigned short code, unsigned value, unsigned char ifTrue, unsigned char ifFalse) {
  return BPF_JUMP(code, value, ifTrue, ifFalse);
}

}  // namespace

bool refuseCallsOnThisThread(const std::vector<long>& calls, int errorNumber, std::string& why) {
  if (kArchitecture == 0) {
    why = "no seccomp filter is written for this architecture";
    return false;
  }
  // Calls of another architecture's numbering (x32, 32-bit) are let through: the test makes none.
  std::vector<sock_filter> program = {
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      jump(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 0, static_cast<unsigned char>(calls.size() + 1)),
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // To the refusal after the last comparison when equal, on to the next one when not.
    program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(calls[i]),
                           static_cast<unsigned char>(calls.size() - i), 0));
  }
  program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  program.push_back(statement(BPF_RET | BPF_K,
                              SECCOMP_RET_ERRNO | (static_cast<unsigned>(errorNumber) & SECCOMP_RET_DATA)));
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  // Without the privilege to lift a filter off, a thread may only put one on once it can gain no
  // privileges: as it happens in a sandbox.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0) {
    why = std::string("no seccomp filter: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace testsupport
