#include "user_path_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <set>

#include "../export_bar_value.h"
#include "convoya/card_question.h"
#include "convoya/data_export_manager.h"
#include "document/map_doc_template.h"
#include "document/map_frame.h"
#include "frame/main_frame.h"
#include "palette/map_select_home_dlg.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "selection/map_select_manager_impl.h"
#include "terrava/byte_stream.h"
#include "terrava/disc_detection.h"
#include "terrava/map_info.h"
#include "terrava/units.h"
#include "testing/discbuilder/sample_map_disc.h"
#include "testing/support/event_wait.h"
#include "testing/support/off_the_window_thread.h"
#include "tilewright/tilewright.h"

namespace apptest {

using namespace std::chrono_literals;

namespace fs = std::filesystem;

namespace {

// A run's dialog closes itself when the run ends.
void theRunEnds(QDialog& dialog) {
  EXPECT_TRUE(testsupport::waitFor([&] { return !dialog.isVisible(); }, 60s)) << "the run did not end";
}

}  // namespace

QString formatKB(double kb) {
  if (kb < 1000) return QString::asprintf("%.0f KB", kb);
  if (kb < 100000) return QString::asprintf("%.1f MB", kb / 1024);
  return QString::asprintf("%.0f MB", kb / 1024);
}

UserPathTest::UserPathTest(Disc disc)
    : disc_(root_ / "disc"),
      card_(root_ / "card"),
      params_("ORLIQUE_PARAM_DIR", TILEWRIGHT_DEFAULT_PARAM_DIR) {
  services_ = &real_;
  fs::create_directories(disc_);
  fs::create_directories(card_);
  // The station map is the build's copy: building it takes seconds, in every test process.
  if (disc == Disc::StationMap)
    fs::copy_file(ORLIQUE_SAMPLE_STATION_MAP, disc_ / "Terrava.map");
  else
    discbuilder::sampleMapDisc().writeMapFile(disc_ / "Terrava.map");
  std::ofstream(card_ / "CARDEL.IND") << "card";
  platform::setCurrentDrives(
      platform::DriveTable::parse("Q=cdrom:" + disc_.string() + ";E=removable:" + card_.string()));
}

UserPathTest::~UserPathTest() {
  if (app_) stop();
}

void UserPathTest::startOnTheSampleMap(StartWaits waits) {
  start();
  ASSERT_TRUE(app_->started());
  if (!app_->mainFrame()->activeView()) {
    for (const auto& box : boxes_) ADD_FAILURE() << "message: " << box.text.toStdString();
    FAIL() << "the sample map did not open";
  }
  app_->mainFrame()->resize(1024, 740);
  app_->mainFrame()->show();
  // The export bar looks for the card a moment after it is made, and measures its room.
  ASSERT_TRUE(testsupport::waitFor([&] { return capacityMeasured(); }, 10s));
  // The card read and tested: a test that makes the card fail from here on fails the runs it starts,
  // never the program's first looks.
  if (waits == StartWaits::kCardSettled) settleTheCard();
  settleView();
}

orlique::MapView& UserPathTest::view() {
  auto* v = dynamic_cast<orlique::MapView*>(app_->mainFrame()->activeView());
  EXPECT_NE(v, nullptr);
  return *v;
}

QWidget& UserPathTest::paletteButton(int id) {
  auto* palette = app_->mapTemplate().frame()->palette()->findChild<orlique::MapSelectHomeDlg*>();
  EXPECT_NE(palette, nullptr);
  return *palette->button(id);
}

std::size_t UserPathTest::shownColours(int step) {
  const QImage shown = viewWidget().grab().toImage();
  std::set<QRgb> colours;
  for (int y = 0; y < shown.height(); y += step)
    for (int x = 0; x < shown.width(); x += step) colours.insert(shown.pixel(x, y));
  return colours.size();
}

QPushButton& UserPathTest::exportButton(const QString& text) {
  for (QPushButton* button : app_->mainFrame()->findChildren<QPushButton*>())
    if (button->text() == text && button->isVisible()) return *button;
  ADD_FAILURE() << "no button " << text.toStdString();
  static QPushButton none;
  return none;
}

bool UserPathTest::capacityMeasured() {
  // A figure ("9.06 GB", "0 KB"), not the text of a room not measured or of no card.
  return exportValue(QString::fromUtf8("記録可能容量：")).endsWith("B");
}

QString UserPathTest::exportValue(const QString& caption) {
  QLabel* captionLabel = nullptr;
  for (QLabel* label : app_->mainFrame()->findChildren<QLabel*>())
    if (label->text() == caption) captionLabel = label;
  return valueBesideCaption(captionLabel);
}

void UserPathTest::reserveAroundTheCentre() {
  bandAroundTheCentre(orlique::MapSelectHomeDlg::kReserve, 120);
  ASSERT_TRUE(pendingChanges());
}

void UserPathTest::bandAroundTheCentre(int paletteTool, int halfSize) {
  QTest::mouseClick(&paletteButton(paletteTool), Qt::LeftButton);
  // The band marks the sheets of the picture the view shows: the tool shows the sheets' frames, and
  // a card read just before marks them anew, in a picture drawn after the click.
  settleView();
  drag(centre() - QPoint(halfSize, halfSize), centre() + QPoint(halfSize, halfSize));
  // The reservation is made where the card is looked at, off the window's thread.
  EXPECT_TRUE(
      testsupport::waitFor([] { return !orlique::LibraryServices::selection().reservingSheets(); }, 30s))
      << "the card was not read for the reservation";
  settleView();
}

bool UserPathTest::pendingChanges() { return orlique::LibraryServices::selection().HasPendingChanges(); }

void UserPathTest::drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers) {
  QWidget& w = viewWidget();
  QTest::mousePress(&w, Qt::LeftButton, modifiers, from);
  // Moves in a few steps, as a hand does, so that the view sees the drag grow.
  for (int i = 1; i <= 4; ++i) {
    const QPoint at = from + (to - from) * i / 4;
    QMouseEvent move(QEvent::MouseMove, at, w.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(&w, &move);
    pump(20);
  }
  QTest::mouseRelease(&w, Qt::LeftButton, modifiers, to);
  pump(50);
}

void UserPathTest::click(QPoint at) {
  QTest::mouseClick(&viewWidget(), Qt::LeftButton, {}, at);
  pump(50);
}

void UserPathTest::wheel(QPoint at, int steps) {
  QWidget& w = viewWidget();
  QWheelEvent event(at, w.mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&w, &event);
  pump(50);
}

void UserPathTest::showSearchData() {
  QAbstractButton* tab = nullptr;
  for (auto* button : app_->mainFrame()->findChildren<QAbstractButton*>())
    if (button->text() == u8("検索データを選ぶ")) tab = button;
  ASSERT_NE(tab, nullptr);
  QTest::mouseClick(tab, Qt::LeftButton);
  // The address page lists the cities of its prefecture a moment after the prefectures.
  auto* cities = page("AddressExportPage").findChild<QTreeWidget*>("DiscList");
  ASSERT_NE(cities, nullptr);
  ASSERT_TRUE(testsupport::waitFor([&] { return cities->topLevelItemCount() > 0; }, 10s));
}

QWidget& UserPathTest::page(const char* name) {
  auto* p = app_->mainFrame()->findChild<QWidget*>(name);
  EXPECT_NE(p, nullptr) << name;
  return *p;
}

void UserPathTest::reserveFrom(QWidget& page, const QString& choice) {
  auto* combo = page.findChild<QComboBox*>();
  ASSERT_NE(combo, nullptr);
  const int index = combo->findText(choice);
  ASSERT_GE(index, 0) << choice.toStdString();
  combo->setCurrentIndex(index);
  auto* disc = page.findChild<QTreeWidget*>("DiscList");
  ASSERT_TRUE(testsupport::waitFor([&] { return disc->topLevelItemCount() > 0; }, 5s));
  disc->selectAll();
  QTest::mouseClick(page.findChild<QPushButton*>("ReserveButton"), Qt::LeftButton);
  pump(50);
}

void UserPathTest::seeTheCardNow() {
  convoya::seeTheCardNow();
  // What the look posted on (the sizes and the capacity the export bar shows).
  pump();
}

void UserPathTest::settleTheCard() {
  EXPECT_TRUE(testsupport::waitFor([] { return convoya::cardWorkSettled(); }, 30s))
      << "the program is still at work on the card";
  // What it posted on the way (the sizes and the capacity the export bar shows).
  pump();
}

void UserPathTest::runFromExportBar(const QString& buttonText,
                                    const std::function<void(QDialog&)>& duringRun) {
  bool progressShown = false;
  modal_ = [&](QDialog& dialog) {
    // The progress dialog is the one with the cancel button; any other dialog is answered as the
    // fixture answers it.
    bool progress = false;
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) progress |= button->text() == u8("中止");
    if (!progress) return;
    progressShown = true;
    if (duringRun) duringRun(dialog);
    // The run closes its dialog when it ends.
    if (!testsupport::waitFor([&] { return !dialog.isVisible(); }, 60s)) {
      QString texts;
      for (QLabel* label : dialog.findChildren<QLabel*>()) texts += label->text() + " | ";
      ADD_FAILURE() << "the run did not end: " << texts.toStdString();
      dialog.reject();
    }
  };
  // The run starts once the card has been looked at, after the click; the dialog may close on a
  // failure before the run's last step has ended; what the run left on the card, and what the
  // program hears of the card after it, comes once that step has.
  QTest::mouseClick(&exportButton(buttonText), Qt::LeftButton);
  settleTheCard();
  modal_ = {};
  if (!progressShown) {
    std::string shown;
    for (const auto& box : boxes_) shown += " [" + box.text.toStdString() + "]";
    ADD_FAILURE() << buttonText.toStdString() << " showed no progress; messages:" << shown;
  }
}

void UserPathTest::pressAndLetTheRunEnd(const QString& buttonText) {
  modal_ = theRunEnds;
  QTest::mouseClick(&exportButton(buttonText), Qt::LeftButton);
  settleTheCard();
  modal_ = {};
}

void UserPathTest::pressUntilJudged(const QString& buttonText, const std::function<bool()>& judged) {
  modal_ = theRunEnds;
  QTest::mouseClick(&exportButton(buttonText), Qt::LeftButton);
  // A dialog the press shows runs inside this wait, and the wait ends once it has closed.
  EXPECT_TRUE(testsupport::waitFor([&] { return judged() && !QApplication::activeModalWidget(); }, 60s))
      << "the press was not judged";
  modal_ = {};
}

std::set<std::string> UserPathTest::cardFiles() const {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(card_))
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), card_).generic_string());
  return files;
}

std::vector<CardTile> UserPathTest::cardTiles() {
  std::vector<CardTile> tiles;
  const std::int16_t handle = terrava_open((disc_ / "Terrava.map").c_str(), TerravaOpenMode::read);
  EXPECT_GE(handle, 0);
  if (handle < 0) return tiles;
  {
    std::unique_ptr<TerravaObjectByteStream> stream(terrava_newBOBS(handle));
    KDF2MapManager* converter = KDF2MapManager::Create(stream.get());
    EXPECT_NE(converter, nullptr);
    // Read off the window's thread, as the program reads the card.
    if (converter) testsupport::offTheWindowThread([&] {
      // The folder the program keeps its tiles in.
      converter->SelectKDF2Directory("QRVKDF2");
      converter->SelectCardelDrive('E');
      // Japan and far around it (2^32 units to the full circle).
      const MapRectangle everywhere{std::int32_t(140.0 / 360 * 4294967296.0),
                                    std::int32_t(36.0 / 360 * 4294967296.0), 1 << 29, 1 << 29};
      for (int level = 0; level <= converter->GetMaxKDF2Level(); ++level) {
        std::vector<KDF2Mesh> meshes;
        converter->GetKDF2MeshesInRect(everywhere, std::int16_t(level), meshes);
        for (const KDF2Mesh& m : meshes)
          tiles.push_back({level, m.rect.centerX - m.rect.width / 2, m.rect.centerY - m.rect.height / 2,
                           m.rect.centerX + m.rect.width / 2, m.rect.centerY + m.rect.height / 2});
      }
      converter->Destroy();
    });
  }
  terrava_close(handle);
  std::sort(tiles.begin(), tiles.end());
  return tiles;
}

std::set<std::string> UserPathTest::tileFiles() const {
  std::set<std::string> out;
  for (const auto& f : cardFiles())
    if (f.rfind("POSITION/", 0) == 0) out.insert(f);
  return out;
}

std::uint64_t UserPathTest::usedBytes(const std::set<std::string>& files) const {
  const std::uint64_t cluster =
      std::max<std::uint64_t>(1, platform::hostFileSystem()->space(card_).clusterSize);
  std::uint64_t total = 0;
  for (const auto& file : files) total += (fs::file_size(card_ / file) + cluster - 1) / cluster * cluster;
  return total;
}

std::uint64_t UserPathTest::cardUse() const {
  const std::uint64_t cluster =
      std::max<std::uint64_t>(1, platform::hostFileSystem()->space(card_).clusterSize);
  std::uint64_t total = usedBytes(cardFiles());
  for (const auto& entry : fs::recursive_directory_iterator(card_))
    if (entry.is_directory()) total += cluster;
  return total;
}

std::vector<std::string> UserPathTest::leftovers() const {
  std::vector<std::string> out;
  for (const auto& f : cardFiles()) {
    std::string lower = f;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const std::string name = std::filesystem::path(f).filename().string();
    if (lower.find(".tmp") != std::string::npos || lower.find("~") != std::string::npos ||
        platform::ReplacingFile::isTemporaryName(name))
      out.push_back(f);
  }
  return out;
}

std::vector<std::uint8_t> UserPathTest::startPositionBytes() const {
  std::ifstream in(card_ / "PALM/PROGRAMS/LMP2/LMPMAP.dat", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace apptest
