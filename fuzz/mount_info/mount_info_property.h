#pragma once
// What the mount table's reader must do with any input, as a function that names the fault it finds
// (empty when none): the libFuzzer target and the test share it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Takes the bytes up to the first NUL as a mount point (after a leading "/") and the rest as a
// source, NULs left out, as no name holds one. Written into a line with the kernel's escapes of the
// blank, tab, newline and backslash, both read back unchanged, and so do the line's other fields.
// The bytes themselves read as a line do no harm; when they read as a mount, the mount written
// again as the kernel writes it reads as the same mount.
std::string mountInfoFault(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
