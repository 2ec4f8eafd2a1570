#include "grant_access.h"

#include <acl/libacl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string aclText(const fs::path& path, acl_type_t type) {
  acl_t acl = acl_get_file(path.c_str(), type);
  if (!acl) return "error " + std::to_string(errno);
  char* text = acl_to_any_text(acl, nullptr, ',', 0);
  std::string result = text ? text : "";
  acl_free(text);
  acl_free(acl);
  return result;
}

void setAcl(const fs::path& path, acl_type_t type, const char* text) {
  acl_t acl = acl_from_text(text);
  ASSERT_NE(acl, nullptr);
  ASSERT_EQ(acl_set_file(path.c_str(), type, acl), 0) << errno;
  acl_free(acl);
}

std::string errorLine(const char* call, int error) {
  return std::string(call) + "() failed.  Error " + std::to_string(error) + "\n";
}

class GrantEveryoneAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(folder_);
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  testsupport::TempDir dir_;
  fs::path folder_ = dir_ / "shared";
  std::ostringstream out_;
};

TEST_F(GrantEveryoneAccessTest, PlainFolderGetsFullAccessForOthersAndInheritedDefault) {
  ASSERT_TRUE(permora::GrantEveryoneAccess(folder_.string(), permora::kFullAccess, out_));
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(aclText(folder_, ACL_TYPE_ACCESS), "user::rwx,group::r-x,other::rwx");
  EXPECT_EQ(aclText(folder_, ACL_TYPE_DEFAULT), "user::rwx,group::r-x,other::rwx");

  // New files and subfolders inherit the grant.
  fs::create_directory(folder_ / "sub");
  EXPECT_EQ(aclText(folder_ / "sub", ACL_TYPE_DEFAULT), "user::rwx,group::r-x,other::rwx");
  EXPECT_TRUE((fs::status(folder_ / "sub").permissions() & fs::perms::others_write) != fs::perms::none);
}

TEST_F(GrantEveryoneAccessTest, ExistingEntriesAreKeptAndTheMaskIsWidened) {
  setAcl(folder_, ACL_TYPE_ACCESS, "u::rwx,u:12345:r-x,g::r-x,m::r-x,o::---");
  setAcl(folder_, ACL_TYPE_DEFAULT, "u::rwx,g::r--,o::r--");
  ASSERT_TRUE(permora::GrantEveryoneAccess(folder_.string(), permora::kFullAccess, out_));
  EXPECT_EQ(aclText(folder_, ACL_TYPE_ACCESS), "user::rwx,user:12345:r-x,group::r-x,mask::rwx,other::rwx");
  EXPECT_EQ(aclText(folder_, ACL_TYPE_DEFAULT), "user::rwx,group::r--,other::rwx");

  // A second run changes nothing further: POSIX lists hold one "other" entry.
  ASSERT_TRUE(permora::GrantEveryoneAccess(folder_.string(), permora::kFullAccess, out_));
  EXPECT_EQ(aclText(folder_, ACL_TYPE_ACCESS), "user::rwx,user:12345:r-x,group::r-x,mask::rwx,other::rwx");
}

TEST_F(GrantEveryoneAccessTest, RefusedPathsReportTheReadingCallAndChangeNothing) {
  std::ofstream(dir_ / "file") << "x";
  fs::create_directory_symlink(folder_, dir_ / "link");
  const std::string before = aclText(folder_, ACL_TYPE_ACCESS);
  struct Case {
    fs::path path;
    int error;
  } cases[] = {{dir_ / "missing", ENOENT}, {dir_ / "file", ENOTDIR}, {dir_ / "link", ENOTDIR}};
  for (const Case& c : cases) {
    std::ostringstream out;
    EXPECT_FALSE(permora::GrantEveryoneAccess(c.path.string(), permora::kFullAccess, out)) << c.path;
    EXPECT_EQ(out.str(), errorLine("GetFileSecurity", c.error)) << c.path;
  }
  EXPECT_EQ(aclText(folder_, ACL_TYPE_ACCESS), before);
  EXPECT_EQ(aclText(folder_, ACL_TYPE_DEFAULT), "");
}

TEST_F(GrantEveryoneAccessTest, ProgramExitsWithZeroOrMinusOneAndPrintsFailures) {
  const auto run = [](const std::string& args, std::string& output) {
    const std::string command = std::string(PERMORA_EXE) + " " + args;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[256];
    output.clear();
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
  };
  std::string output;
  // Words of the command line are one path, joined with single blanks.
  fs::create_directory(dir_ / "two words");
  EXPECT_EQ(run((dir_ / "two").string() + " words", output), 0);
  EXPECT_EQ(output, "");
  EXPECT_EQ(aclText(dir_ / "two words", ACL_TYPE_DEFAULT).find("other::rwx") != std::string::npos, true);

  EXPECT_EQ(run((dir_ / "missing").string(), output), 255);
  EXPECT_EQ(output, errorLine("GetFileSecurity", ENOENT));
}

}  // namespace
