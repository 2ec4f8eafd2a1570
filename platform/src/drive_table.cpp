/*
 * Builds the table of drive letters and answers questions about it. The text form is a list of
 * LETTER=kind:path entries separated by semicolons, and a bad entry throws std::invalid_argument
 * instead of being skipped. Parsed drives go through the constructor, which upper-cases the
 * letters, sorts by them and refuses duplicates; find(), locate() and letterMask() rely on that.
 */
#include "platform/drive_table.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace platform {
namespace {

// The result is a view into the caller's text, so it must not outlive it. Text of nothing but
// spaces gives an empty view.
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Being noreturn lets parseKind() end in this call without returning a value.
[[noreturn]] void malformed(std::string_view entry, const std::string& why) {
  throw std::invalid_argument("ORLIQUE_DRIVES entry \"" + std::string(entry) + "\": " + why);
}

DriveKind parseKind(std::string_view entry, std::string_view name) {
  const std::string lower = lowerAscii(name);
  if (lower == "cdrom") return DriveKind::CdRom;
  if (lower == "removable") return DriveKind::Removable;
  if (lower == "fixed") return DriveKind::Fixed;
  if (lower == "remote") return DriveKind::Remote;
  malformed(entry, "unknown drive kind \"" + std::string(name) + "\"");
}

std::filesystem::path parsePath(std::string_view entry, std::string_view text) {
  text = trim(text);
  if (text.empty()) malformed(entry, "empty path");
  if (text.find('\0') != std::string_view::npos) malformed(entry, "path contains a NUL byte");
  // Relative paths would silently change meaning with the working folder.
  std::filesystem::path path(text);
  if (!path.is_absolute()) malformed(entry, "path is not absolute");
  // Works on the text alone, without following links: "/media/./card/../disc" becomes
  // "/media/disc".
  return path.lexically_normal();
}

// A lone path on a CD-ROM letter is a raw medium when it is a file or block device (a disc image
// or /dev/srN) and a mounted root otherwise.
bool isRawMedium(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A path that is missing or cannot be looked at is no raw medium, so parseEntry() takes it as a
  // root. The choice is made once, at parsing.
  return !ec && (std::filesystem::is_regular_file(status) || std::filesystem::is_block_file(status));
}

// Splits at the first '=' and then at the first ':' after it, so a path may contain both
// characters. "e = CDROM:/mnt/disc|/dev/sr0" gives letter E, a CD-ROM with root /mnt/disc and
// device /dev/sr0.
DriveInfo parseEntry(std::string_view entry) {
  const auto equals = entry.find('=');
  if (equals == std::string_view::npos) malformed(entry, "expected LETTER=kind:path");
  const std::string_view letterText = trim(entry.substr(0, equals));
  if (letterText.size() != 1 || !std::isalpha(static_cast<unsigned char>(letterText[0])))
    malformed(entry, "drive letter must be one of A-Z");
  const std::string_view rest = entry.substr(equals + 1);
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) malformed(entry, "expected kind:path after the letter");

  DriveInfo drive;
  drive.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letterText[0])));
  drive.kind = parseKind(entry, trim(rest.substr(0, colon)));
  const std::string_view location = rest.substr(colon + 1);
  if (const auto bar = location.find('|'); bar != std::string_view::npos) {
    // Since '|' separates root from device, a path in this form cannot contain one.
    if (location.find('|', bar + 1) != std::string_view::npos) malformed(entry, "expected root|device");
    drive.root = parsePath(entry, location.substr(0, bar));
    drive.device = parsePath(entry, location.substr(bar + 1));
  } else {
    const auto path = parsePath(entry, location);
    if (drive.kind == DriveKind::CdRom && isRawMedium(path))
      drive.device = path;
    else
      drive.root = path;
  }
  return drive;
}

}  // namespace

DriveTable::DriveTable(std::vector<DriveInfo> drives) : drives_(std::move(drives)) {
  for (auto& drive : drives_) {
    drive.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive.letter)));
    if (drive.letter < 'A' || drive.letter > 'Z')
      throw std::invalid_argument("drive letter must be one of A-Z");
  }
  // Sorting puts equal letters side by side, which the duplicate search below needs, as it
  // compares neighbours only.
  std::sort(drives_.begin(), drives_.end(),
            [](const DriveInfo& a, const DriveInfo& b) { return a.letter < b.letter; });
  const auto duplicate =
      std::adjacent_find(drives_.begin(), drives_.end(),
                         [](const DriveInfo& a, const DriveInfo& b) { return a.letter == b.letter; });
  if (duplicate != drives_.end())
    throw std::invalid_argument(std::string("drive ") + duplicate->letter + ": is defined twice");
}

// Blank entries are skipped, so a trailing ';' does no harm, and empty text gives an empty table.
DriveTable DriveTable::parse(std::string_view text) {
  std::vector<DriveInfo> drives;
  while (!text.empty()) {
    const auto end = text.find(';');
    const std::string_view entry = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!entry.empty()) drives.push_back(parseEntry(entry));
  }
  return DriveTable(std::move(drives));
}

DriveTable DriveTable::fromEnvironment() {
  const char* text = std::getenv("ORLIQUE_DRIVES");
  // Unset and empty both lead to detection. A value of only spaces or semicolons is still parsed
  // and gives a table without drives.
  if (text != nullptr && *text != '\0') return parse(text);
  return detect();
}

// Takes either case and returns a copy, which stays valid after the table is gone.
std::optional<DriveInfo> DriveTable::find(char letter) const {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const auto& drive : drives_)
    if (drive.letter == upper) return drive;
  return std::nullopt;
}

// The deepest root that holds the path wins. With roots /media and /media/card,
// "/media/card/DCIM/x" belongs to the second, and the rest is "DCIM/x". Drives without a root are
// passed over.
std::optional<DriveTable::Place> DriveTable::locate(const std::filesystem::path& hostPath) const {
  const std::filesystem::path path = hostPath.lexically_normal();
  std::optional<Place> best;
  std::size_t bestDepth = 0;
  for (const auto& drive : drives_) {
    if (drive.root.empty()) continue;
    const std::filesystem::path root = drive.root.lexically_normal();
    // Component by component, so that "/media/cardboard" is not under "/media/card".
    auto p = path.begin();
    std::size_t depth = 0;
    bool holds = true;
    for (const auto& part : root) {
      if (part.empty()) continue;  // the empty name after a trailing separator
      if (p == path.end() || *p != part) {
        holds = false;
        break;
      }
      ++p;
      ++depth;
    }
    // At equal depth the earlier drive stays, which is the lower letter because the table is
    // sorted.
    if (!holds || (best && depth <= bestDepth)) continue;
    std::filesystem::path below;
    // The rest stays empty when the path is the root itself. Skipping empty parts keeps a trailing
    // separator out of it.
    for (; p != path.end(); ++p)
      if (!p->empty()) below /= *p;
    best = Place{drive.letter, below};
    bestDepth = depth;
  }
  return best;
}

// Bit 0 is A, so drives C and E give 0x14. The constructor's A-Z check keeps the shift between 0
// and 25.
std::uint32_t DriveTable::letterMask() const {
  std::uint32_t mask = 0;
  for (const auto& drive : drives_) mask |= std::uint32_t{1} << (drive.letter - 'A');
  return mask;
}

}  // namespace platform
