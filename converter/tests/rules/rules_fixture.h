#pragma once
// A builder disc opened in a disc context, a card on drive E: with a card file set on its map
// directory, and a parameter folder of our own (ORLIQUE_PARAM_DIR) for the rule files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "cardfiles/card_file_set.h"
#include "disc/disc_context.h"
#include "platform/drive_table.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"
#include "tests/disc/disc_fixture.h"

namespace tilewright::testing {

class RulesFixture : public DiscFixture {
 protected:
  static constexpr const char* kRoot = "E:\\POSITION\\VCTMAP\\";

  void SetUp() override {
    platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card_.path().string()));
  }
  void TearDown() override {
    context_.reset();
    platform::setCurrentDrives(platform::DriveTable());
    DiscFixture::TearDown();
  }

  // The sample map of format 2.2 with a display attribute section of the test's making.
  static discbuilder::MapDiscSpec mapSpec(const discbuilder::Dpat2Spec& dpat2, int detailSplit = 2) {
    discbuilder::MapDiscSpec s = spec22();
    s.grid.detailSplit = detailSplit;
    s.dpat2 = dpat2;
    return s;
  }
  static discbuilder::Dpat2Spec sampleSection() { return discbuilder::sampleDpat2(2); }

  // `unchecked`: the section is written afterwards without the builder's checks (styles may
  // name sets the disc does not have).
  DiscContext& open(const discbuilder::MapDiscSpec& recipe, bool unchecked = false) {
    if (unchecked) {
      discbuilder::MapDiscSpec plain = recipe;
      plain.dpat2.reset();
      map_.emplace(discbuilder::buildMapDisc(plain));
      discbuilder::writeDpat2(map_->disc, *recipe.dpat2, false);
    } else {
      map_.emplace(discbuilder::buildMapDisc(recipe));
    }
    context_ = std::make_unique<DiscContext>();
    auto reader = readerOf(map_->disc);
    EXPECT_TRUE(context_->open(reader, DiscContext::kRunBudget));
    return *context_;
  }

  // A card file set on E: with the map directory "QRVKDF2" selected.
  static void select(CardFileSet& set) {
    set.SetRoot(kRoot);
    set.ReadVendors();
    set.SelectVendor(set.vendors.Append("QRVKDF2"));
  }

  void writeParam(const std::string& name, const std::string& text) const {
    std::ofstream(params_.path() / name, std::ios::binary) << text;
  }
  std::vector<std::uint8_t> cardFile(const std::string& relative) const {
    std::ifstream in(card_.path() / relative, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  testsupport::TempDir card_;
  testsupport::TempDir params_;
  testsupport::ScopedEnv paramDir_{"ORLIQUE_PARAM_DIR", params_.path().string()};
  std::optional<discbuilder::MapDisc> map_;
  std::unique_ptr<DiscContext> context_;
};

}  // namespace tilewright::testing
