#pragma once
// Linux errno values the reader passes on as its codes. Values up to 42 are the same as the C
// runtime's of the original platform and pass unchanged; higher ones become the nearest code the
// message table covers.

#include <cstdint>

namespace terrava::detail {

std::uint32_t codeForErrno(int errorNumber);

}  // namespace terrava::detail
