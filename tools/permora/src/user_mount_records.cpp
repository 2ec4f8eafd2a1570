#include "user_mount_records.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "device_tags.h"
#include "mount_point_place.h"
#include "mount_record_lines.h"
#include "path_steps.h"
#include "process_files.h"

namespace permora {
namespace {

using How = MountDoubts::UserHand::How;

constexpr char kFstab[] = "/etc/fstab";
constexpr char kUtab[] = "/run/mount/utab";

// A path as spelled, without "." components, doubled separators or a separator at its end. A ".."
// stays: where it leads depends on the way before it.
std::string spelledPath(std::string_view path) {
  std::string spelled = path.starts_with('/') ? "/" : "";
  while (!path.empty()) {
    const std::string_view name = takeComponent(path);
    if (name.empty() || name == ".") continue;
    if (!spelled.empty() && spelled.back() != '/') spelled += '/';
    spelled += name;
  }
  return spelled.empty() ? "." : spelled;
}

bool hasDotDot(std::string_view path) {
  while (!path.empty())
    if (takeComponent(path) == "..") return true;
  return false;
}

std::vector<std::string> listItems(const std::string& list) {
  std::vector<std::string> items;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) items.push_back(item);
  return items;
}

// The option of a comma-separated list that lets users mount, or records that a user did.
std::string userOptionIn(const std::string& options) {
  for (const std::string& option : listItems(options)) {
    if (option == "user" || option == "users" || option == "owner" || option == "group" ||
        option.starts_with("user="))
      return option;
  }
  return {};
}

// A swap area, or a line mount(8) is to pass over: no file system of these kinds can be mounted.
bool cannotMount(const std::string& kind) { return kind == "swap" || kind == "ignore"; }

// The kinds of file system the kernel makes without a device ("nodev" in /proc/filesystems).
std::vector<std::string> kindsWithoutDevice() {
  std::vector<std::string> kinds;
  if (!processFileSystemAtProc()) return kinds;
  std::ifstream list("/proc/filesystems");
  for (std::string line; std::getline(list, line);)
    if (line.starts_with("nodev\t")) kinds.push_back(line.substr(6));
  return kinds;
}

// Whether mount(8) takes the line's source for a path: not for a bind, whose source is a folder
// and whose mount keeps the flags of the mount it is taken from, nor where every kind the line
// lets it try is one whose source is a name: a network share ("server:/export") or what the kernel
// makes without a device. The network kinds count even before their module is loaded.
bool sourceIsAPath(const FstabLine& line, const std::vector<std::string>& withoutDevice) {
  for (const std::string& option : listItems(line.options))
    if (option == "bind" || option == "rbind") return false;
  static const char* const kNetwork[] = {"nfs",  "nfs4",  "cifs", "smb3",      "smbfs",  "ncpfs", "9p",
                                         "afs",  "coda",  "ceph", "glusterfs", "davfs",  "lustre"};
  for (const std::string& kind : listItems(line.type)) {
    const bool named = kind.starts_with("fuse") || std::find(std::begin(kNetwork), std::end(kNetwork), kind) !=
                                                       std::end(kNetwork) ||
                       std::find(withoutDevice.begin(), withoutDevice.end(), kind) != withoutDevice.end();
    if (!named) return true;
  }
  return false;
}

// The block devices a mount is of: the device its table line numbers, and for a file system the
// kernel numbers itself over its disks (btrfs), the device file of the system's /dev its source
// names.
std::vector<dev_t> devicesOf(const platform::MountInfoEntry& mount) {
  std::vector<dev_t> devices;
  unsigned major = 0, minor = 0;
  char rest = 0;
  if (std::sscanf(mount.deviceNumber.c_str(), "%u:%u%c", &major, &minor, &rest) == 2 && major != 0)
    devices.push_back(makedev(major, minor));
  const std::string source = spelledPath(mount.source);
  struct stat device;
  // A FUSE program names its source as it likes: asking where it leads could call into it.
  if (major == 0 && !mount.fsType.starts_with("fuse") && source.starts_with("/dev/") && !hasDotDot(source) &&
      ::stat(source.c_str(), &device) == 0 && S_ISBLK(device.st_mode))
    devices.push_back(device.st_rdev);
  return devices;
}

// What a record's source names, as mount(8) would find it now.
struct Source {
  enum class Kind {
    kText,       // nothing but its text: a share, a name, a path that leads nowhere or to no device
    kDevice,     // `device`
    kTag,        // whichever device carries `tag` = `value`
    kAnyDevice,  // any device a user likes
  };
  Kind kind = Kind::kText;
  dev_t device = 0;
  std::string tag, value;

  static Source text() { return {}; }
  static Source of(dev_t device) { return {Kind::kDevice, device, {}, {}}; }
  static Source carrying(std::string tag, std::string value) {
    return {Kind::kTag, 0, std::move(tag), std::move(value)};
  }
  static Source anyDevice() { return {Kind::kAnyDevice, 0, {}, {}}; }
};

// A path's device: where root alone decided its way, the device file reached; where anyone else may
// have, any device. As written, only a device file of the system's /dev counts, without a walk.
Source sourceAtPath(const std::string& path, MountPointReading reading) {
  if (reading == MountPointReading::kAsWritten) {
    const std::string spelled = spelledPath(path);
    struct stat device;
    if (spelled.starts_with("/dev/") && !hasDotDot(spelled) && ::stat(spelled.c_str(), &device) == 0 &&
        S_ISBLK(device.st_mode))
      return Source::of(device.st_rdev);
    return Source::text();
  }
  const MountPointPlace place = placeOfMountPoint(path);
  switch (place.kind) {
    case MountPointPlace::Kind::kPlace:
      return S_ISBLK(place.type) ? Source::of(place.device) : Source::text();
    case MountPointPlace::Kind::kNowhere:
      return Source::text();
    case MountPointPlace::Kind::kAnywhere:
      return Source::anyDevice();
  }
  return Source::text();
}

// An fstab line's source. A tag names the device that carries it, ID= the link of /dev/disk/by-id;
// a relative path is walked from wherever the user stands when he asks mount(8).
Source sourceOf(const FstabLine& line, MountPointReading reading, const std::vector<std::string>& withoutDevice) {
  const std::size_t equals = line.source.find('=');
  if (equals != std::string::npos) {
    const std::string tag = line.source.substr(0, equals), value = line.source.substr(equals + 1);
    if (isDeviceTag(tag)) return Source::carrying(tag, unquotedTagValue(value));
    if (tag == "ID") return sourceAtPath("/dev/disk/by-id/" + unquotedTagValue(value), reading);
  }
  if (!sourceIsAPath(line, withoutDevice)) return Source::text();
  // mount(8) sets a loop device up over whatever the path leads to, a device too: what it mounts
  // reads that, and is doubted for it.
  for (const std::string& option : listItems(line.options))
    if (option == "loop" || option.starts_with("loop=")) return Source::text();
  if (line.source.starts_with('/')) return sourceAtPath(line.source, reading);
  return reading == MountPointReading::kAsPlaces ? Source::anyDevice() : Source::text();
}

enum class Match { kNo, kYes, kUntold };

// Whether the mount is of what `source` (written as `written`) names.
Match sourceNames(const Source& source, const std::string& written, const platform::MountInfoEntry& mount,
                  const std::vector<dev_t>& devices) {
  if (!written.empty() && (written.starts_with('/') ? spelledPath(written) == spelledPath(mount.source)
                                                    : written == mount.source))
    return Match::kYes;
  switch (source.kind) {
    case Source::Kind::kText:
      return Match::kNo;
    case Source::Kind::kDevice:
      return std::find(devices.begin(), devices.end(), source.device) != devices.end() ? Match::kYes : Match::kNo;
    case Source::Kind::kAnyDevice:
      return devices.empty() ? Match::kNo : Match::kYes;
    case Source::Kind::kTag: {
      Match match = Match::kNo;
      for (dev_t device : devices) {
        const TagMatch carries = deviceCarriesTag(device, source.tag, source.value);
        if (carries == TagMatch::kCarries) return Match::kYes;
        if (carries == TagMatch::kUntold) match = Match::kUntold;
      }
      return match;
    }
  }
  return Match::kNo;
}

// Whether `mount` shows `at`'s folders: `at` itself, a copy the kernel made of it, or a bind of it
// or of a folder in it. All of them are of one device, the folder at or below `at`'s.
bool showsFoldersOf(const platform::MountInfoEntry& mount, const platform::MountInfoEntry& at) {
  if (mount.deviceNumber != at.deviceNumber) return false;
  return at.fsRoot == "/" || mount.fsRoot == at.fsRoot || mount.fsRoot.starts_with(at.fsRoot + "/");
}

// Whether `mount` shows the folders of a mount the table lists at one of `places`.
bool showsFoldersAt(const platform::MountInfoEntry& mount, const platform::MountTable& table,
                    const std::vector<std::string>& places) {
  for (const platform::MountInfoEntry& at : table.entries) {
    if (std::find(places.begin(), places.end(), spelledPath(at.mountPoint)) != places.end() &&
        showsFoldersOf(mount, at))
      return true;
  }
  return false;
}

class Judgement {
 public:
  Judgement(const platform::MountInfoEntry& mount, const platform::MountTable& table, MountPointReading reading)
      : mount_(mount), table_(table), reading_(reading), devices_(devicesOf(mount)) {}

  // Judges by the fstab line; true once it names the mount.
  bool byFstabLine(const FstabLine& line) {
    const std::string option = userOptionIn(line.options);
    if (option.empty() || cannotMount(line.type)) return false;
    if (!kindsRead_) {
      kindsWithoutDevice_ = kindsWithoutDevice();
      kindsRead_ = true;
    }
    const Source source = sourceOf(line, reading_, kindsWithoutDevice_);
    const MountDoubts::UserHand hand{source.kind == Source::Kind::kAnyDevice ? How::kAnyDevice : How::kDevice,
                                     option, line.source, line.target};
    if (judged(sourceNames(source, line.source, mount_, devices_), hand)) return true;
    std::vector<std::string> places = {spelledPath(line.target)};
    if (reading_ == MountPointReading::kAsPlaces) {
      const MountPointPlace place = placeOfMountPoint(line.target);
      if (place.kind == MountPointPlace::Kind::kPlace) places.push_back(place.place);
    }
    return judged(showsFoldersAt(mount_, table_, places) ? Match::kYes : Match::kNo,
                  {How::kPlace, option, line.source, line.target});
  }

  // Judges by the record of a user's mount; true once it names the mount.
  bool byUtabEntry(const UtabEntry& entry) {
    const std::string option = userOptionIn(entry.options);
    if (option.empty()) return false;
    const MountDoubts::UserHand hand{How::kRecorded, option, entry.source, entry.target};
    // The mount recorded by its id, wherever it is now, and every mount of its device.
    const auto recorded = std::find_if(table_.entries.begin(), table_.entries.end(),
                                       [&](const platform::MountInfoEntry& listed) {
                                         return !entry.id.empty() && std::to_string(listed.id) == entry.id;
                                       });
    if (recorded != table_.entries.end() && recorded->deviceNumber == mount_.deviceNumber)
      return judged(Match::kYes, hand);
    // The source it recorded, as mount(8) found it then.
    Source source;
    if (entry.source.starts_with('/')) source = sourceAtPath(entry.source, reading_);
    if (judged(sourceNames(source, entry.source, mount_, devices_), hand)) return true;
    return judged(showsFoldersAt(mount_, table_, {spelledPath(entry.target)}) ? Match::kYes : Match::kNo, hand);
  }

  // Whether a record names the mount, or may.
  bool named() const { return found_.has_value(); }
  bool mayBeNamed() const { return found_.has_value() || untold_.has_value(); }
  MountDoubts::UserHand hand() const { return found_ ? *found_ : *untold_; }

 private:
  bool judged(Match match, MountDoubts::UserHand hand) {
    if (match == Match::kYes) {
      found_ = std::move(hand);
      return true;
    }
    if (match == Match::kUntold && !untold_) {
      hand.how = How::kDeviceUntold;
      untold_ = std::move(hand);
    }
    return false;
  }

  const platform::MountInfoEntry& mount_;
  const platform::MountTable& table_;
  MountPointReading reading_;
  std::vector<dev_t> devices_;
  std::vector<std::string> kindsWithoutDevice_;
  bool kindsRead_ = false;
  std::optional<MountDoubts::UserHand> found_, untold_;
};

}  // namespace

UserMountRecords userMountRecords(const platform::MountInfoEntry& mount, const platform::MountTable& table,
                                  MountPointReading reading) {
  UserMountRecords records;
  Judgement judgement(mount, table, reading);
  // A record that exists but cannot be read is named as such; one that is absent says nothing.
  const auto read = [&records](const char* record, std::string& text) {
    const RecordRead result = readRecord(record, text);
    if (result == RecordRead::kFailed) records.unreadable.push_back(record);
    return result == RecordRead::kRead;
  };
  std::string text;
  if (read(kFstab, text))
    for (const FstabLine& line : fstabLines(text))
      if (judgement.byFstabLine(line)) break;
  if (!judgement.named() && read(kUtab, text))
    for (const UtabEntry& entry : utabEntries(text))
      if (judgement.byUtabEntry(entry)) break;
  records.found = judgement.mayBeNamed();
  if (records.found) records.hand = judgement.hand();
  return records;
}

}  // namespace permora
