// The program's first look: what a start finds without a remembered map, from the sample packs
// in the program's own install folder to disc images on a CD-ROM letter.
#include <QComboBox>
#include <QPushButton>
#include <cstdlib>
#include <optional>

#include "document/map_doc_impl.h"
#include "document/map_doc_template.h"
#include "frame/main_frame.h"
#include "platform/drive_table.h"
#include "platform/registry.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/message_box.h"
#include "program_fixture.h"
#include "testing/discbuilder/map_disc.h"
#include "testing/discbuilder/sample_station_maps.h"
#include "testing/support/iso_image.h"

namespace apptest {
namespace {

constexpr int kChoiceList = 8269;

// Takes a variable out of the environment for the guard's lifetime.
class UnsetEnv {
 public:
  explicit UnsetEnv(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) old_ = value;
    ::unsetenv(name);
  }
  ~UnsetEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class FirstLook : public ProgramTest {
 protected:
  orlique::MapDocImpl* document() { return app_->mapTemplate().GetDocument(0); }
  QString title() { return app_->mainFrame()->windowTitle(); }

  // The sample map disc with that title, as the disc builder writes it.
  discbuilder::MapDisc disc(const std::string& title) {
    discbuilder::MapDiscSpec recipe;
    recipe.label.title = title;
    return discbuilder::buildMapDisc(recipe);
  }
};

TEST_F(FirstLook, OnItsOwnWithoutADiscTheProgramOffersTheSamplePacks) {
  // No drives named and no install folder set: the machine's own drives and the program's
  // folder, where the build put the sample packs.
  UnsetEnv drives("ORLIQUE_DRIVES");
  platform::reloadDrives();
  platform::RegistryKey::create(platform::RegistryRoot::LocalMachine, "Software\\Vorn\\Orlique\\2.0")
      .deleteValue("RootPath");
  // Named in the index by their titles.
  QStringList expected{QString::fromUtf8("― 選択されていません ―")};
  QStringList titles;
  for (const auto& label : discbuilder::sampleStationMapLabels()) {
    titles << QString::fromStdString(label.title);
    expected << QString::fromStdString(label.title) + QString::fromUtf8(" （Voyelle）");
  }
  ASSERT_FALSE(titles.empty());

  // The choice of map lists them; the first is taken.
  QStringList offered;
  modal_ = [&](QDialog& dialog) {
    auto* list = qobject_cast<QComboBox*>(platform::ui::findControl(&dialog, kChoiceList));
    if (!list) return;
    offered.clear();
    for (int i = 0; i < list->count(); ++i) offered << list->itemText(i);
    list->setCurrentIndex(1);
    qobject_cast<QPushButton*>(platform::ui::findControl(&dialog, platform::ui::IDOK))->click();
  };
  start();  // one sample map opens at once; of several, the user is asked which
  if (titles.size() > 1) {
    EXPECT_EQ(offered, expected);
  }
  ASSERT_NE(document(), nullptr);
  EXPECT_EQ(document()->kind(), 2);
  EXPECT_EQ(title(), QString::fromUtf8("TerravaS規格 / ") + titles[0] + " - Orlique");
  // A map-and-information pack serves the search as well.
  ASSERT_NE(document()->infoPath(), nullptr);
  EXPECT_STREQ(document()->infoPath(), document()->mapPath());

  offered.clear();
  app_->OnSelectMap();
  EXPECT_EQ(offered, expected);
}

TEST_F(FirstLook, ARawDiscImageOnACdRomLetterOpensAtStart) {
  disc("RAW IMAGE").disc.writeRawImage(root_ / "disc.img");
  setDrives({{'Q', root_ / "disc.img"}});
  start();
  ASSERT_NE(document(), nullptr);
  EXPECT_EQ(document()->kind(), 1);
  EXPECT_EQ(document()->volumeId(), 16);  // Q:, read through its sectors
  EXPECT_EQ(title(), QString::fromUtf8("TerravaS規格 / RAW IMAGE - Orlique"));
}

TEST_F(FirstLook, AnIsoImageHoldingARootMapFileOpensAtStart) {
  std::filesystem::create_directories(root_ / "iso");
  disc("ISO IMAGE").disc.writeMapFile(root_ / "iso" / "Terrava.map");
  testsupport::writeIsoImage(root_ / "iso", root_ / "disc.iso");
  setDrives({{'Q', root_ / "disc.iso"}});
  start();
  ASSERT_NE(document(), nullptr);
  EXPECT_EQ(document()->kind(), 1);
  EXPECT_EQ(document()->volumeId(), 0xC010);  // the root map file of Q:
  EXPECT_EQ(title(), QString::fromUtf8("TerravaS規格 / ISO IMAGE - Orlique"));
}

}  // namespace
}  // namespace apptest
