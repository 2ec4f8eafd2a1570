/*
 * Checks the program's service functions against a temporary registry and against receivers made
 * here. The registry tests alternate between storing machine values and asking for a folder, so
 * the order of their steps matters: an answer depends on what the steps before it stored. The
 * callback tests install a receiver for a scope, send notices inside and outside it, and compare
 * the recorded calls with those expected.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orlique/orlique.h"
#include "platform/registry.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

class AppServicesTest : public ::testing::Test {
 protected:
  // Must stay the first member: registryEnv_ takes its path when built, and members are destroyed
  // in reverse, so the variable's guard goes before the folder's.
  testsupport::TempDir registryDir_;
  testsupport::ScopedEnv registryEnv_{"ORLIQUE_REGISTRY_DIR", registryDir_.path().string()};

  void setMachineString(const std::string& key, const std::string& name, const std::string& value) {
    RegistryKey::create(RegistryRoot::LocalMachine, key).setString(name, value);
  }
};

TEST_F(AppServicesTest, RootKeyCarriesTheVersion) {
  EXPECT_EQ(Orlique::GetAppVersion(), "2.0");
  EXPECT_EQ(Orlique::GetAppRootKey(), "Software\\Vorn\\Orlique\\2.0");
}

TEST_F(AppServicesTest, InstallFolderComesFromRootPathAndCreatesTheUserKey) {
  setMachineString("Software\\Vorn\\Orlique\\2.0", "RootPath", "/opt/orlique");
  // Asked before GetAppRootPath runs, since that call is what creates the key.
  EXPECT_FALSE(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\Vorn\\Orlique\\2.0"));
  EXPECT_EQ(Orlique::GetAppRootPath(), "/opt/orlique");
  EXPECT_TRUE(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\Vorn\\Orlique\\2.0"));
}

TEST_F(AppServicesTest, InstallFolderWithoutRootPathIsTheProgramsFolderAndNothingIsWritten) {
  // /proc/self/exe links to the running test binary; with no RootPath stored, its folder is the
  // answer.
  const std::string expected = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(Orlique::GetAppRootPath(), expected);
  // Another folder as current directory does not change the answer.
  testsupport::TempDir elsewhere;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere.path());
  // An EXPECT that fails does not leave the test, so the current directory is still put back on
  // the next line.
  EXPECT_EQ(Orlique::GetAppRootPath(), expected);
  std::filesystem::current_path(previous);
  const auto key = RegistryKey::open(RegistryRoot::LocalMachine, "Software\\Vorn\\Orlique\\2.0");
  // Holds for a missing key and for a key without the value; both show that the calls stored no
  // RootPath.
  EXPECT_FALSE(key && key->value("RootPath"));
}

TEST_F(AppServicesTest, LumaraFolderIsItsRootPathOrEmpty) {
  EXPECT_EQ(Orlique::GetLumaraRootPath(), "");
  // A key that exists without the value must answer like a key that is missing.
  RegistryKey::create(RegistryRoot::LocalMachine, "Software\\Vorn\\Lumara");
  EXPECT_EQ(Orlique::GetLumaraRootPath(), "");
  setMachineString("Software\\Vorn\\Lumara", "ROOTPATH", "/srv/lumara");
  EXPECT_EQ(Orlique::GetLumaraRootPath(), "/srv/lumara");
}

TEST_F(AppServicesTest, PaldoFolderFollowsCurrentVersion) {
  EXPECT_EQ(Orlique::GetPaldoRootPath(), "");
  setMachineString("Software\\Vorn\\Paldo", "ROOTPATH", "/srv/paldo-base");
  // Without CurrentVersion the key's own ROOTPATH answers.
  EXPECT_EQ(Orlique::GetPaldoRootPath(), "/srv/paldo-base");
  setMachineString("Software\\Vorn\\Paldo", "CurrentVersion", "3.1");
  // CurrentVersion names a subkey that is missing.
  EXPECT_EQ(Orlique::GetPaldoRootPath(), "");
  // The base key still has its ROOTPATH, yet it did not answer above: once CurrentVersion is set,
  // only the subkey counts.
  setMachineString("Software\\Vorn\\Paldo\\3.1", "ROOTPATH", "/srv/paldo-3.1");
  EXPECT_EQ(Orlique::GetPaldoRootPath(), "/srv/paldo-3.1");
}

struct RecordingCallbacks : orlique::VolumeCallbacks {
  std::vector<std::string> calls;
  void willOpenVolume(unsigned short discCode) override {
    calls.push_back("open " + std::to_string(discCode));
  }
  void willCloseVolume(short mapHandle) override { calls.push_back("close " + std::to_string(mapHandle)); }
  void volumeEjected(short mapHandle) override { calls.push_back("ejected " + std::to_string(mapHandle)); }
  void volumeReverted(short mapHandle) override { calls.push_back("reverted " + std::to_string(mapHandle)); }
};

TEST(VolumeCallbacksTest, NoticesReachTheInstalledReceiverOnlyWhileInstalled) {
  EXPECT_NO_THROW(Orlique::WillOpenVolume(3));  // no program: nothing happens
  RecordingCallbacks outer;
  {
    orlique::ScopedVolumeCallbacks installOuter(outer);
    RecordingCallbacks inner;
    {
      orlique::ScopedVolumeCallbacks installInner(inner);
      // Values that show a mix-up of the types: 0xFFFE must arrive as 65534, not -2, and the
      // handle -1 must keep its sign.
      Orlique::WillOpenVolume(0xFFFE);
      Orlique::WillCloseVolume(-1);
    }
    Orlique::VolumeEjected(2);
    Orlique::VolumeReverted(2);
    // The two notices sent after the inner scope are not in this list: outer is the receiver again
    // by then.
    EXPECT_EQ(inner.calls, (std::vector<std::string>{"open 65534", "close -1"}));
  }
  // Both scopes have ended, so this notice must be missing from outer's list.
  Orlique::WillCloseVolume(5);
  EXPECT_EQ(outer.calls, (std::vector<std::string>{"ejected 2", "reverted 2"}));
}

}  // namespace

namespace {

class FakeDocuments : public orlique::DocumentCallbacks {
 public:
  MapDoc* mapDoc() override { return nullptr; }
  int realizeLayerSelection(unsigned changed, unsigned showFlags, int choice) override {
    calls.push_back({changed, showFlags, unsigned(choice)});
    // Not 0, so that a forwarded call can be told from one that was held back.
    return 1;
  }
  std::vector<std::vector<unsigned>> calls;
};

TEST(DocumentServicesTest, LayerSelectionReachesTheProgramOnlyWithTheCategoryBit) {
  EXPECT_EQ(Orlique::GetMapDoc(), nullptr);
  // The category bit is set here, so the 0 comes from having no receiver.
  EXPECT_EQ(Orlique::RealizeLayerSelection(8, 8, 0, 0, 0), 0);
  FakeDocuments documents;
  orlique::ScopedDocumentCallbacks installed(documents);
  // 7 is binary 0111 and lacks the bit of value 8, so the receiver is not called although one is
  // installed.
  EXPECT_EQ(Orlique::RealizeLayerSelection(7, 8, 1, 0, 0), 0);
  EXPECT_TRUE(documents.calls.empty());
  EXPECT_EQ(Orlique::RealizeLayerSelection(8, 8, 1, 5, 6), 1);
  ASSERT_EQ(documents.calls.size(), 1u);
  // The last two arguments, 5 and 6, are not handed on.
  EXPECT_EQ(documents.calls[0], (std::vector<unsigned>{8, 8, 1}));
}

}  // namespace
