/*
 * Runs the host file system against real temporary folders: space and protection probes, then one
 * file's life from creation to removal. That long test is a single sequence, each step relying on
 * what the earlier ones left on disk. Expected outcomes come back as return values, such as false
 * for nothing done or kMissing, while other failures throw an error whose number is compared.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/file_system.h"
#include "platform/system_error.h"
#include "testing/support/system_error_of.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::EntryKind;
using testsupport::systemErrorOf;

platform::FileSystem& host() { return *platform::hostFileSystem(); }

TEST(HostFileSystem, SpaceOfAFolder) {
  testsupport::TempDir dir;
  const auto space = host().space(dir.path());
  EXPECT_GT(space.totalBytes, 0u);
  EXPECT_LE(space.freeBytes, space.totalBytes);
  EXPECT_GT(space.clusterSize, 0u);
  EXPECT_EQ(space.totalBytes % space.clusterSize, 0u);
  EXPECT_EQ(systemErrorOf([&] { host().space(dir / "missing"); }), ENOENT);
}

TEST(HostFileSystem, WritableFolderIsNotProtectedAndKeepsNoProbe) {
  testsupport::TempDir dir;
  EXPECT_FALSE(host().isWriteProtected(dir.path()));
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_EQ(systemErrorOf([&] { host().isWriteProtected(dir / "missing"); }), ENOENT);
}

TEST(HostFileSystem, FilesAreWrittenRenamedReadAndRemoved) {
  testsupport::TempDir dir;
  platform::createFolders(host(), dir / "a/b/c");
  platform::createFolders(host(), dir / "a/b/c");  // already there: nothing to do
  EXPECT_EQ(host().status(dir / "a/b/c").kind, EntryKind::kFolder);
  // An existing folder gives false, whereas a file holding the name throws EEXIST, as checked
  // further down.
  EXPECT_FALSE(host().createFolder(dir / "a/b"));

  auto file = host().openForWrite(dir / "a/b/c/.x.partial");
  file->write("hello", 5);
  file->flush();
  file->close();
  host().rename(dir / "a/b/c/.x.partial", dir / "a/b/c/X.DAT");
  host().flushFolder(dir / "a/b/c");
  EXPECT_EQ(host().status(dir / "a/b/c/X.DAT").kind, EntryKind::kFile);
  EXPECT_EQ(host().status(dir / "a/b/c/X.DAT").size, 5u);
  EXPECT_EQ(host().status(dir / "a/b/c/.x.partial").kind, EntryKind::kMissing);
  // A path that goes through a regular file counts as missing and does not throw.
  EXPECT_EQ(host().status(dir / "a/b/c/X.DAT/under").kind, EntryKind::kMissing);

  auto reader = host().openForRead(dir / "a/b/c/X.DAT");
  // Zeroed and longer than the five bytes read, so the text stays terminated for the std::string
  // below.
  char text[8] = {};
  EXPECT_EQ(reader->size(), 5u);
  EXPECT_EQ(reader->read(text, sizeof text), 5u);
  EXPECT_EQ(std::string(text), "hello");
  EXPECT_EQ(systemErrorOf([&] { host().openForRead(dir / "a"); }), EISDIR);
  EXPECT_EQ(systemErrorOf([&] { host().openForRead(dir / "none"); }), ENOENT);
  EXPECT_EQ(systemErrorOf([&] { host().createFolder(dir / "a/b/c/X.DAT"); }), EEXIST);

  // The link points to a folder yet must be listed as kOther, which shows that listing does not
  // follow links.
  fs::create_symlink(dir / "a", dir / "a/b/link");
  const auto entries = host().list(dir / "a/b");
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.kind, entry.name == "c" ? EntryKind::kFolder : EntryKind::kOther) << entry.name;
  }

  // The order matters: the folder can go only once X.DAT is removed, and removing either a second
  // time gives false.
  EXPECT_FALSE(host().removeFolder(dir / "a/b/c"));  // not empty
  EXPECT_TRUE(host().remove(dir / "a/b/c/X.DAT"));
  EXPECT_FALSE(host().remove(dir / "a/b/c/X.DAT"));
  EXPECT_TRUE(host().removeFolder(dir / "a/b/c"));
  EXPECT_FALSE(host().removeFolder(dir / "a/b/c"));
}

}  // namespace
