#pragma once
// The address page on real widgets over a synthetic disc with address and telephone indexes, read
// by the disc search engine, and a postal database made for the test.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QWidget>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "address/address_search_page.h"
#include "platform/ui/message_box.h"
#include "postal/vexa_srch_impl.h"
#include "search/terrava_srch.h"
#include "testing/discbuilder/search_index_writer.h"
#include "tests/postal/postal_fixture.h"
#include "window/search_window_state.h"

namespace addresstest {

// Records what the page asks the map to show.
class RecordingPresenter : public search::MapPresenter {
 public:
  QWidget* mainWindow() override { return &main; }
  bool showPosition(const MapCoord& position) override {
    shown.emplace_back(position.x, position.y);
    return true;
  }
  QWidget main;
  std::vector<std::pair<std::int32_t, std::int32_t>> shown;
};

// A disc position as the map is asked to show it.
inline std::pair<std::int32_t, std::int32_t> onMap(std::int32_t longitude, std::int32_t latitude) {
  const MapCoord at = discPositionToMapCoord(longitude, latitude);
  return {at.x, at.y};
}

// Holds every search on its worker, as a read that never tests the abort event would, until
// released or, at the latest, for 20 seconds.
class SearchGate {
 public:
  SearchGate();
  ~SearchGate();
  void waitEntered();
  void release();
  // Whether a search was let go by the time limit rather than by release().
  bool timedOut();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
  bool timedOut_ = false;
};

// The disc's indexes: the sample address tree with one more ward whose two towns share a name,
// and the sample telephone tree.
discbuilder::SearchIndexSpec pageIndexes();
// A postal database with the wards of the address tree.
postaltest::ZipDatBuilder pagePostalDatabase();

class AddressPageTest : public ::testing::Test {
 protected:
  AddressPageTest();
  ~AddressPageTest() override;

  // Opens a disc with `recipe` as the engine's volume and gives the page its map.
  void openDisc(const discbuilder::SearchIndexSpec& recipe = pageIndexes());
  // Gives the page a map without an address index, served by the postal database.
  void usePostalMap();

  QStringList entries(const QComboBox& combo) const;
  QStringList resultTexts() const;
  void choose(QComboBox* combo, const QString& text);
  // Types the line and presses the search button; waits for a disc search to end.
  void typeAndSearch(const QString& line);
  void waitIdle();

  QComboBox* combo(int id) const;
  QRadioButton* radio(int id) const;
  QLineEdit* entry() const;
  QPushButton* button() const;
  QTreeWidget* results() const;

  bool application_;
  postaltest::PostalInstall install_;
  std::unique_ptr<PostalDatabase> postalDatabase_ = std::make_unique<PostalDatabase>();
  std::unique_ptr<VexaSrchImpl> postal_;
  RecordingPresenter presenter_;
  search::MapPresenter* previousPresenter_;
  std::vector<platform::ui::MessageBoxRequest> boxes_;
  platform::ui::ScopedMessageBoxHandler boxHandler_;
  search::SearchWindowState state_;
  QWidget host_;
  std::unique_ptr<search::AddressSearchPage> page_;
  std::vector<std::int16_t> handles_;
};

}  // namespace addresstest
