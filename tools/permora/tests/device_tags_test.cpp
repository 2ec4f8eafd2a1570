// The tags an fstab line names a device by, read from a partition of a GPT disk: LABEL= and UUID=
// are its file system's, PARTLABEL= and PARTUUID= its entry's in the disk's partition table, and
// none stands for another.
#include "device_tags.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/support/parts_needed.h"
#include "testing/support/temp_dir.h"

namespace {

constexpr char kPartUuid[] = "8c0d2f5e-3b1a-4e7c-9d62-1f4a5b6c7d8e";
constexpr char kFsUuid[] = "2a9e7c41-5d3b-4f86-a0c2-7e1b9d4f6a35";
constexpr char kPartLabel[] = "permora-part";
constexpr char kFsLabel[] = "permora-fs";

std::string outputOf(const std::string& command) {
  std::string output;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
  }
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// A loop device over a disk image, detached when the test ends.
struct LoopDisk {
  ~LoopDisk() {
    if (!device.empty()) std::system(("losetup -d " + device).c_str());
  }
  std::string device;
};

TEST(DeviceTags, APartitionCarriesItsEntrysTagsAndItsFileSystemsApart) {
  if (::geteuid() != 0) ORLIQUE_CANNOT_SET_UP("loop devices need root");
  if (std::system("for c in sfdisk mkfs.ext4 losetup addpart; do command -v $c >/dev/null || exit 1; done") !=
      0)
    ORLIQUE_CANNOT_SET_UP("no sfdisk, mkfs.ext4, losetup or addpart");
  testsupport::TempDir dir;
  const std::string disk = (dir / "disk.img").string(), fs = (dir / "fs.img").string();
  // The partition: sectors 2048 to 10239, holding an ext4 file system of its own label and UUID.
  const std::string made =
      "truncate -s 8M " + disk + " && printf 'label: gpt\\nstart=2048, size=8192, uuid=" + kPartUuid +
      ", name=" + kPartLabel + "\\n' | sfdisk -q " + disk + " >/dev/null 2>&1 && mkfs.ext4 -q -U " + kFsUuid +
      " -L " + kFsLabel + " " + fs + " 4M >/dev/null 2>&1 && dd if=" + fs + " of=" + disk +
      " bs=512 seek=2048 conv=notrunc status=none";
  ASSERT_EQ(std::system(made.c_str()), 0) << made;
  LoopDisk loop;
  loop.device = outputOf("losetup -P -f --show " + disk);
  if (loop.device.empty()) ORLIQUE_CANNOT_SET_UP("no loop device for the disk image");
  // A kernel without a partition table reader is told the partition outright.
  const std::string partition = loop.device + "p1";
  ASSERT_EQ(std::system(("[ -b " + partition + " ] || addpart " + loop.device + " 1 2048 8192").c_str()), 0);
  struct stat device;
  ASSERT_EQ(::stat(partition.c_str(), &device), 0) << partition;

  using permora::TagMatch;
  const std::string partUuid = kPartUuid, fsUuid = kFsUuid, partLabel = kPartLabel, fsLabel = kFsLabel;
  std::string upperPartUuid = partUuid;
  for (char& c : upperPartUuid) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const struct {
    std::string source;  // as an fstab line names the device
    TagMatch expected;
  } lines[] = {
      {"PARTUUID=" + partUuid, TagMatch::kCarries},
      {"PARTUUID=" + upperPartUuid, TagMatch::kCarries},
      {"PARTUUID=\"" + partUuid + "\"", TagMatch::kCarries},
      {"PARTUUID=" + fsUuid, TagMatch::kDoesNot},
      {"UUID=" + fsUuid, TagMatch::kCarries},
      {"UUID=" + partUuid, TagMatch::kDoesNot},
      {"PARTLABEL=" + partLabel, TagMatch::kCarries},
      {"PARTLABEL=" + fsLabel, TagMatch::kDoesNot},
      {"PARTLABEL=PERMORA-PART", TagMatch::kDoesNot},
      {"LABEL=" + fsLabel, TagMatch::kCarries},
      {"LABEL=" + partLabel, TagMatch::kDoesNot},
  };
  for (const auto& line : lines) {
    const std::size_t equals = line.source.find('=');
    const std::string tag = line.source.substr(0, equals);
    ASSERT_TRUE(permora::isDeviceTag(tag)) << line.source;
    EXPECT_EQ(permora::readDeviceTag(device.st_rdev, tag,
                                     permora::unquotedTagValue(line.source.substr(equals + 1))),
              line.expected)
        << line.source;
  }
  // The partition reads a file: whatever it carries, Permora does not read it to judge a mount.
  EXPECT_EQ(permora::deviceCarriesTag(device.st_rdev, "PARTUUID", partUuid), TagMatch::kUntold);
}

}  // namespace
