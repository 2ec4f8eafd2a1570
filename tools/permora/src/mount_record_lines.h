#pragma once
// The lines of mount(8)'s own records as libmount reads them: /etc/fstab, the mounts the machine
// knows of and users may make, and /run/mount/utab, mount(8)'s record of the mounts users made.
//
// A line ends at a line end (one carriage return before it is dropped). Its fields are apart by
// blanks and tabs alone, so a vertical tab, a form feed or a carriage return inside a name is
// part of that name, as it is to mount(8). In each field an escape "\ooo" (three octal digits)
// stands for a byte, its value taken modulo 256; an escape of the byte 0 ends the field there.

#include <string>
#include <string_view>
#include <vector>

namespace permora {

// One mount an fstab line describes, its fields' escapes undone.
struct FstabLine {
  std::string source;  // a device, a file, a tag ("LABEL=disk") or whatever its kind mounts from
  std::string target;  // the mount point
  std::string type;    // the file system's kind ("ext4", "auto", "swap")
  std::string options;
};

// The lines of fstab's text that mount(8) would use, in order. Blank lines and lines whose first
// field starts with "#" are none; nor is a line without a source, a mount point and a kind, one
// whose fifth or sixth field does not read as a number as libmount reads it with strtol (white
// space, a vertical tab, a form feed or a carriage return among it, an optional sign and digits,
// then a blank, a tab or the line's end; a number too big for a long only at the line's end), or
// one that holds a byte 0 before its line end (the last line, without one, ends at its first byte
// 0). Fields after the sixth are not read.
std::vector<FstabLine> fstabLines(std::string_view text);

// One mount utab records: its KEY=value fields, escapes undone. Fields of other keys are not kept.
struct UtabEntry {
  std::string id;  // the mount's id, when recorded
  std::string source, target, options;
};

std::vector<UtabEntry> utabEntries(std::string_view text);

enum class RecordRead {
  kRead,
  kAbsent,  // there is no such file
  kFailed,  // it exists but could not be read whole (a folder, no permission, an error while reading)
};

// The whole text of the record at `path`.
RecordRead readRecord(const char* path, std::string& text);

}  // namespace permora
