// libFuzzer's entry: a fault of the property ends the run with the input that shows it.
#include <cstdio>
#include <cstdlib>

#include "mount_info_property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const std::string fault = fuzz::mountInfoFault(data, size); !fault.empty()) {
    std::fprintf(stderr, "%s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
