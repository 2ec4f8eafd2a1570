#pragma once
// Linux errno values the reader passes on as its codes. Codes up to 42 are errno values of this
// platform's C runtime and pass unchanged (their text is the C runtime's own); higher values
// become the nearest code the message table covers. The common ones (2 ENOENT, 5 EIO,
// 13 EACCES, 28 ENOSPC) carry the numbers callers test for everywhere.

#include <cstdint>

namespace terrava::detail {

std::uint32_t codeForErrno(int errorNumber);

}  // namespace terrava::detail
