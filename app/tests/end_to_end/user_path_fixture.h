#pragma once
// The whole program as a user meets it: the real libraries behind the real main window, the
// sample map in CD-ROM drive Q: and a memory card (a folder carrying the card's marker file) in
// removable drive E:. Tests drive the window with mouse and key events only and look at the card
// afterwards with the project's own readers.

#include <QPoint>
#include <QPushButton>
#include <QString>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../program_fixture.h"
#include "application/library_services.h"
#include "testing/support/scoped_env.h"
#include "view/map_view.h"

namespace apptest {

inline QString u8(const char* text) { return QString::fromUtf8(text); }
// The export bar's way of showing kilobytes.
QString formatKB(double kb);

// One tile of the card as its management files list it: handheld level and rectangle.
struct CardTile {
  int level;
  std::int32_t west, south, east, north;
  auto operator<=>(const CardTile&) const = default;
};

class UserPathTest : public ProgramTest {
 protected:
  // The map in the CD-ROM drive: the test map, or the map that comes with the program (the
  // station map, as make_sample_disc wrote it for the build).
  enum class Disc { TestMap, StationMap };
  explicit UserPathTest(Disc disc = Disc::TestMap);
  ~UserPathTest() override;

  // How far a start waits for the card: until the program is done with it (read, measured and its
  // write test back), or only until its room is measured (a test that holds the card's first look
  // or write test).
  enum class StartWaits { kCardSettled, kRoomMeasured };
  // Starts the program on the sample map and waits until the view shows its first picture and the
  // export bar has found the card, as far as `waits` says.
  void startOnTheSampleMap(StartWaits waits = StartWaits::kCardSettled);
  orlique::MapView& view();
  QWidget& viewWidget() { return *view().widget(); }
  // The selection palette's tool button and the export bar's buttons, found as a user finds them.
  QWidget& paletteButton(int id);
  QPushButton& exportButton(const QString& text);
  // The value the export bar shows beside a caption ("地図データ：", "合計：", "記録可能容量：").
  QString exportValue(const QString& caption);
  // Whether the export bar shows the card's room as measured.
  bool capacityMeasured();

  QPoint centre() { return viewWidget().rect().center(); }
  // The colours of the view's picture, every `step`-th pixel across and down: a map, or a field
  // of one colour.
  std::size_t shownColours(int step);
  MapRectangle drawn() { return view().mapState().drawnRect; }
  // Chooses the palette's reserve (or erase) tool and draws a rubber band around the view's centre.
  void bandAroundTheCentre(int paletteTool, int halfSize);

  // Whether a write has anything to do (reservations or tiles marked for removal).
  bool pendingChanges();
  // Sheets around the view's centre reserved with the palette's reserve tool: something to write.
  void reserveAroundTheCentre();

  // Mouse work on the view, in view pixels.
  void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {});
  void click(QPoint at);
  void wheel(QPoint at, int steps);

  // The search-data mode of the map's frame, and a page of it by name ("AddressExportPage",
  // "FacilityExportPage").
  void showSearchData();
  QWidget& page(const char* name);
  // Chooses `choice` in the page's combo, waits for the disc side to fill and reserves its rows.
  void reserveFrom(QWidget& page, const QString& choice);

  // The program looks at the card drive now, as its presence poll does, and has handled what it
  // saw. A test that changes the card under the running program (takes a file off it, puts another
  // card in its folder) calls this before its next step; the poll, every few seconds, would see the
  // change before or after that step as the machine's load decides.
  void seeTheCardNow();

  // Waits until the program is done with the card (no run, deletion or look at work on it, none
  // waiting) and has handled what that posted.
  void settleTheCard();

  // Clicks an export bar button whose run shows the progress dialog, and waits until the run
  // has ended, the dialog has closed itself (or `duringRun` has ended it) and the program is done
  // with the card.
  void runFromExportBar(const QString& buttonText, const std::function<void(QDialog&)>& duringRun = {});
  // Clicks an export bar button whose run may be refused before it shows anything, and waits until
  // any dialog it shows has closed itself and the program is done with the card.
  void pressAndLetTheRunEnd(const QString& buttonText);
  // The same for a card that the program keeps looking at (one that has not yet stood still long
  // enough), with which it is never done for a moment: waits until `judged` says the press has
  // been judged (the box that tells the user why, say) and any dialog it showed has closed itself.
  void pressUntilJudged(const QString& buttonText, const std::function<bool()>& judged);

  // What the card holds.
  std::filesystem::path cardPath(const std::string& relative) const { return card_ / relative; }
  std::set<std::string> cardFiles() const;  // relative paths of every file, '/' separated
  std::vector<CardTile> cardTiles();        // through the converter, reading the card's lists
  std::vector<std::uint8_t> startPositionBytes() const;
  std::set<std::string> tileFiles() const;  // the card's map files
  // Bytes the files take on the card, in whole clusters of its file system.
  std::uint64_t usedBytes(const std::set<std::string>& files) const;
  // Bytes the card's files and folders take, a cluster for each folder's entries: what a write
  // changes on a FAT or exFAT card.
  std::uint64_t cardUse() const;
  // Files that a run leaves only when it was cut off (temporary and half-made files).
  std::vector<std::string> leftovers() const;

  std::filesystem::path disc_;
  std::filesystem::path card_;
  testsupport::ScopedEnv params_;
  orlique::LibraryServices real_;
};

}  // namespace apptest
