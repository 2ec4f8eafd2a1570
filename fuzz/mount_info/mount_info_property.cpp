/*
 * Checks the mount table's reader by round trip: an entry is written out as a line, read back and
 * compared field by field. mountInfoFault does this first with an entry built from the input, then
 * with the entry the raw input itself reads as, if it reads as one. The first fault found is
 * returned as text that includes the offending line.
 */
#include "mount_info_property.h"

#include <cstdio>
#include <string_view>

#include "platform/mount_info.h"

namespace fuzz {
namespace {

// As the kernel writes a name in its table: the blank, tab, newline and backslash as \ooo.
std::string escapedAsTheKernelDoes(std::string_view name) {
  std::string escaped;
  for (const char c : name) {
    // The backslash must be escaped too, or a name holding the four characters \040 would read
    // back as a blank.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      // Room for the backslash, three digits and the closing NUL: a blank, 32, becomes \040.
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
      escaped += octal;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// The device number and both option fields go in unescaped, so a blank in one would shift the
// fields after it. The shared:7 field is not compared afterwards.
std::string lineOf(const platform::MountInfoEntry& mount) {
  return std::to_string(mount.id) + " " + std::to_string(mount.parentId) + " " + mount.deviceNumber + " " +
         escapedAsTheKernelDoes(mount.fsRoot) + " " + escapedAsTheKernelDoes(mount.mountPoint) + " " +
         mount.mountOptions + " shared:7 - " + escapedAsTheKernelDoes(mount.fsType) + " " +
         escapedAsTheKernelDoes(mount.source) + " " + mount.superOptions;
}

// The first field in which `read` differs from `written`; empty when none does.
std::string differingField(const platform::MountInfoEntry& written, const platform::MountInfoEntry& read) {
  if (read.id != written.id) return "id";
  if (read.parentId != written.parentId) return "parent";
  if (read.deviceNumber != written.deviceNumber) return "device number";
  if (read.fsRoot != written.fsRoot) return "root";
  if (read.mountPoint != written.mountPoint) return "mount point";
  if (read.mountOptions != written.mountOptions) return "mount options";
  if (read.fsType != written.fsType) return "type";
  if (read.source != written.source) return "source";
  if (read.superOptions != written.superOptions) return "super options";
  return {};
}

std::string roundTripFault(const platform::MountInfoEntry& written, const char* what) {
  const std::string line = lineOf(written);
  platform::MountInfoEntry read;
  if (!platform::parseMountInfoLine(line, read)) return std::string(what) + ": not read: " + line;
  if (std::string field = differingField(written, read); !field.empty())
    return std::string(what) + ": the " + field + " reads back otherwise: " + line;
  return {};
}

}  // namespace

std::string mountInfoFault(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Without a NUL the whole input is the mount point and the source stays empty; "a b", NUL, "c"
  // gives "/a b" and "c".
  const std::size_t nul = bytes.find('\0');
  platform::MountInfoEntry mount;
  mount.id = 31;
  mount.parentId = 1;
  mount.deviceNumber = "7:0";
  mount.fsRoot = "/";
  mount.mountPoint = "/";
  for (const char c : bytes.substr(0, nul))
    if (c != '\0') mount.mountPoint += c;
  if (nul != std::string_view::npos)
    for (const char c : bytes.substr(nul + 1))
      if (c != '\0') mount.source += c;
  mount.mountOptions = "ro,nosuid,nodev,relatime";
  mount.fsType = "ext4";
  mount.superOptions = "ro";
  if (std::string fault = roundTripFault(mount, "a mount point and source"); !fault.empty()) return fault;

  platform::MountInfoEntry read;
  // Arbitrary bytes need not be a mount, so a refusal here is no fault.
  if (!platform::parseMountInfoLine(bytes, read)) return {};
  return roundTripFault(read, "a line read");
}

}  // namespace fuzz
