/*
 * Drives the export library from a test: fake exporters post sizes, progress and ends to the
 * notify window as messages, and a fake main window records what reaches it. A map run can stop at
 * a gate, where one mutex and condition variable join the run's thread to the test's release and
 * the cancels. The fixture answers message boxes and modal dialogs through hooks and puts limits
 * on its waits, so that a stuck run fails its test. The manager is one shared instance, so the
 * fixture installs its map fake on construction and undoes the manager's state on destruction.
 */
#include "export_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <fstream>

#include "dialogs/export_progress_dialog.h"
#include "dialogs/export_wait_dialog.h"
#include "platform/device_watcher.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/system_error.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_template.h"
#include "testing/support/brake_limits.h"
#include "testing/support/event_wait.h"

namespace convoyatest {

using namespace std::chrono_literals;

using namespace convoya;
using platform::ui::postMessage;

FakeMainWindow::FakeMainWindow() {
  setObjectName("Orlique2");
  frame = new QWidget(this);
  // A layout built with the widget as its parent installs itself there, which is why
  // frame->layout() is not null on the next line.
  new QHBoxLayout(frame);
  frame->layout()->setContentsMargins(0, 0, 0, 0);
  setCentralWidget(frame);
  resize(640, 600);
}

platform::ui::LRESULT FakeMainWindow::handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                                    platform::ui::LPARAM) {
  // Both lists grow together, so one index gives a message and its wParam.
  messages.push_back(message);
  wParams.push_back(wParam);
  // The program's main frame hands every device notice to the export manager.
  if (message == platform::ui::WM_DEVICECHANGE) DataExportManager::GetSoleInstance().NotifyDeviceChange();
  return 0;
}

int FakeMainWindow::count(platform::ui::UINT message) const {
  return int(std::count(messages.begin(), messages.end(), message));
}

bool FakeMapExport::run(FakeStep& step, int stepNumber, QWidget* target, bool write) {
  {
    // A release or cancel that came before this point is forgotten, so a test that wants to act on
    // a held run waits until it is held first.
    std::lock_guard lock(mutex_);
    cancelled_ = false;
    released_ = false;
  }
  holds.push_back(platform::currentCardHold());
  if (!write) postMessage(target, UM_EXPORT_SIZE_STATE, kMapData, kSizeCalculating);
  bool first = true;
  for (int value : step.progress) {
    postMessage(target, UM_EXPORT_PROGRESS, stepNumber, value);
    // Only the first value leads to the gate: with progress {10, 50, 90} a held run posts 10,
    // waits, then posts 50 and 90, even when it was cancelled. A step with no progress values
    // never stops here.
    if (first && (hold || (write && holdWrite))) {
      std::unique_lock lock(mutex_);
      // Set under the lock and announced, this wakes waitUntilHeld(); the wait below then gives
      // the lock up, so that release() and the cancels can take it.
      held_ = true;
      changed_.notify_all();
      // A gate nobody opens fails the test rather than hanging it.
      if (!changed_.wait_for(lock, testsupport::underTheBrakes(std::chrono::seconds(15)),
                             [this] { return released_ || cancelled_; }))
        ADD_FAILURE() << "the map run was never released or cancelled";
      held_ = false;
    }
    first = false;
  }
  bool cancelled;
  {
    // The cancel is read once, after the last progress value; one that comes later no longer
    // changes how this run ends.
    std::lock_guard lock(mutex_);
    cancelled = cancelled_;
  }
  DataExportManager& manager = DataExportManager::GetSoleInstance();
  if (cancelled && !(write && writeDoneWhenCancelled)) {
    // The result is set before the end is posted, so that whoever handles the message already
    // finds it in the manager.
    manager.SetResult(kResultInterrupted);
    if (!write) postMessage(target, UM_EXPORT_SIZE_STATE, kMapData, kSizeNotCalculated);
    postMessage(target, UM_EXPORT_PROGRESS, stepNumber, kResultInterrupted);
    return false;
  }
  if (write && (!writeTarget.empty() || !writeOnCard.empty())) {
    try {
      // writeTarget wins when both are set. Otherwise drive 'E' and "\\MAP.DAT" give E:\MAP.DAT,
      // resolved only now, so that it follows the drive the manager names at the time of writing.
      const std::filesystem::path target =
          !writeTarget.empty()
              ? writeTarget
              : platform::resolveWindowsPath(std::string(1, manager.GetDriveLetter()) + ":" + writeOnCard);
      auto file = platform::currentFileSystem()->openForWrite(target);
      const std::string bytes(4096, 'k');
      file->write(bytes.data(), bytes.size());
      // Closing stays inside the try, so that a SystemError thrown by it ends the run as failed,
      // like one from opening or writing.
      file->close();
    } catch (const platform::SystemError&) {
      manager.SetResult(kResultFailed);
      postMessage(target, UM_EXPORT_PROGRESS, stepNumber, kResultFailed);
      return false;
    }
  }
  // A size of 0 is posted as a size; only a negative one means none.
  if (step.size >= 0) postMessage(target, UM_EXPORT_SIZE_STATE, kMapData, step.size);
  if (step.end == kResultFailed) manager.SetResult(kResultFailed);
  if (step.end == kResultInterrupted) manager.SetResult(kResultInterrupted);
  if (step.end) postMessage(target, UM_EXPORT_PROGRESS, stepNumber, step.end);
  // Reached only by runs that were not ended early by a cancel or a failed file write.
  if (write && afterEnd) afterEnd();
  return step.end == kResultDone;
}

bool FakeMapExport::CalculateSize(QWidget* target) {
  // Counted before the pending check, so calls that find nothing to do are included.
  ++sizeRuns;
  // As the selection manager does: nothing pending is only a size state, not a step.
  if (!pending) {
    postMessage(target, UM_EXPORT_SIZE_STATE, kMapData, kSizeNothingPending);
    return true;
  }
  return run(sizeRun, kStepMapSize, target, false);
}

bool FakeMapExport::CopyAndDeleteMap(QWidget* target) {
  ++writeRuns;
  const bool done = run(writeRun, kStepMapWrite, target, true);
  // A failed or interrupted write, or one with end 0, leaves the changes pending. The flag is
  // cleared after the end was posted, so a handler of that message may still see it set.
  if (done) pending = false;
  return done;
}

void FakeMapExport::CancelCalculateSize() {
  ++sizeCancels;
  // Both cancels set the same flag, so either one ends whichever map run is held; changing it
  // under the lock keeps the waiting run from missing the wake-up.
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  changed_.notify_all();
}

void FakeMapExport::CancelCopyAndDeleteMap() {
  ++writeCancels;
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  changed_.notify_all();
}

void FakeMapExport::SetCardelDrive(char drive, bool present) {
  driveCalls.push_back(std::string(1, drive) + (present ? " 1" : " 0"));
  ExportWaitDialog* wait = DataExportManagerImpl::instance().waitDialog();
  waitTexts.push_back(wait && wait->isVisible() ? wait->text() : QString());
  if (whenCardSet) whenCardSet(drive, present);
  // The callback above has run by now, so a card it swapped is in place before this reading. The
  // reading itself is empty: only the wait for it matters.
  if (readsTheCard && present) readOffTheWindowThread([] {}, nullptr);
}

void FakeMapExport::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

bool FakeMapExport::isHeld() {
  std::lock_guard lock(mutex_);
  return held_;
}

bool FakeMapExport::waitUntilHeld() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, testsupport::underTheBrakes(std::chrono::seconds(10)), [this] { return held_; });
}

bool FakeSearchExport::step(QWidget* target, int stepNumber, int kind) {
  steps.push_back(stepNumber);
  holds.push_back(platform::currentCardHold());
  if (throwAtStep == stepNumber) throw SrchDataExportException{1100, "ProcessAbort"};
  // The gate comes before the check for pending data, so a step refused here posts 101 even if it
  // had nothing to do.
  if (gate && !gate(stepNumber)) {
    postMessage(target, UM_EXPORT_PROGRESS, stepNumber, kResultInterrupted);
    return false;
  }
  const bool address = kind == kAddressData;
  std::atomic<bool>& toExport = address ? addressExport : facilityExport;
  const bool toDelete = address && addressDelete;
  // Relies on the step numbers being ordered: sizes first, then writes, then deletions.
  const bool isSize = stepNumber <= kStepFacilitySize;
  const bool isDelete = stepNumber >= kStepAddressDelete;
  // With only a deletion pending for the address data, the size step runs, the write step returns
  // false without a message, and the deletion step runs and clears its flag.
  if ((isSize && !toExport && !toDelete) || (isDelete && !toDelete) || (!isSize && !isDelete && !toExport)) {
    if (isSize) postMessage(target, UM_EXPORT_SIZE_STATE, kind, kSizeNothingPending);
    return false;
  }
  postMessage(target, UM_EXPORT_PROGRESS, stepNumber, 40);
  if (isSize) postMessage(target, UM_EXPORT_SIZE_STATE, kind, address ? addressSize : facilitySize);
  postMessage(target, UM_EXPORT_PROGRESS, stepNumber, kResultDone);
  if (isDelete) addressDelete = false;
  if (!isSize && !isDelete) toExport = false;
  return true;
}

void FakeSearchExport::SetCardDrive(char drive, bool present) {
  driveCalls.push_back(std::string("set ") + drive + (present ? " 1" : " 0"));
}
void FakeSearchExport::OnCardRemoved(char drive) { driveCalls.push_back(std::string("removed ") + drive); }
void FakeSearchExport::OnCardInserted(char drive) { driveCalls.push_back(std::string("inserted ") + drive); }

ExportTest::ExportTest()
    : registryEnv_("ORLIQUE_REGISTRY_DIR", (root_ / "registry").string()),
      boxHandler_([this](const platform::ui::MessageBoxRequest& request) {
        boxes_.push_back(request);
        return platform::ui::IDOK;
      }),
      modalHook_([this](QDialog& dialog) {
        dialogs_.push_back(dialog.objectName());
        if (modal_) modal_(dialog);
        // What the test's keys asked of the card is looked at off this thread, and the dialog goes
        // on from it: it ends then, or waits for the user.
        (void)QTest::qWaitFor([&] { return !dialog.isVisible() || manager().looks().idle(); },
                              testsupport::underTheBrakes(10'000));
        // The progress and wait dialogs end by themselves; any other a test does not end is
        // closed, so that a test never waits for a person.
        const bool endsItself =
            dialog.objectName() == "ExportProgressDialog" || dialog.objectName() == "ExportWaitDialog";
        if (!endsItself && dialog.isVisible()) dialog.done(platform::ui::IDCANCEL);
        // A run that never ends fails its test instead of hanging it.
        const int run = ++modalRuns_;
        // The number taken above tells dialogs apart: if the first dialog's timer fires once a
        // second has opened, 1 no longer equals modalRuns_ and the timer does nothing. The
        // QPointer covers a dialog already deleted.
        QPointer<QDialog> guarded(&dialog);
        QTimer::singleShot(testsupport::underTheBrakes(20000), &dialog, [this, run, guarded] {
          if (!guarded || run != modalRuns_ || !guarded->isVisible()) return;
          ADD_FAILURE() << guarded->objectName().toStdString() << " did not end";
          guarded->done(-1);
        });
      }) {
  platform::setCurrentDrives(platform::DriveTable());
  setMapExport(&map_);
  main_ = std::make_unique<FakeMainWindow>();
  main_->show();
}

ExportTest::~ExportTest() {
  // The bar lives in the main window's frame, so it goes while that window still exists.
  manager().DestroyExportBar();
  manager().Terminate();
  manager().resetForTests();
  // map_ is a member and dies with the fixture, so the library must not keep pointing to it.
  setMapExport(nullptr);
  main_.reset();
  platform::setCurrentDrives(platform::DriveTable());
}

// Qt needs its application object before the first widget, and the constructor already makes a
// window.
void ExportTest::SetUpTestSuite() { platform::ui::ensureApplication(); }

std::filesystem::path ExportTest::mapCard(char letter, bool marker) {
  const auto folder = root_ / (std::string("card") + letter);
  std::filesystem::create_directories(folder);
  if (marker) std::ofstream(folder / "CARDEL.IND") << "card";
  // This replaces the whole table: mapping 'E' and then 'F' leaves only F. A test that needs both
  // passes both to setDrives.
  setDrives(std::string(1, letter) + "=removable:" + folder.string());
  return folder;
}

void ExportTest::setDrives(const std::string& table) {
  platform::setCurrentDrives(platform::DriveTable::parse(table));
}

DataExportPanel* ExportTest::createBar() {
  EXPECT_EQ(manager().CreateExportBar(main_->frame), 1);
  DataExportPanel* panel = manager().GetPanel();
  panel->chooseDriveAtStart();
  // The choice looks at the drives off the user-interface thread: made once that look is handled.
  manager().settleLooks();
  return panel;
}

void ExportTest::seeTheCardNow() {
  manager().seeTheCardNow();
  pump();
}

void ExportTest::pump(int ms) {
  QApplication::processEvents();
  if (ms > 0) QTest::qWait(ms);
  QApplication::processEvents();
}

bool ExportTest::pumpUntil(const std::function<bool()>& done) { return testsupport::waitFor(done, 10s); }

void ExportTest::press(convoya::DataExportPanel* panel, int button) {
  // Handling the press may destroy the panel; the wait below then counts as over instead of
  // touching it.
  const QPointer<convoya::DataExportPanel> pressed(panel);
  QTest::mouseClick(qobject_cast<QPushButton*>(platform::ui::findControl(panel, button)), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // The dialog alone would not do: it is also hidden while the run still waits for its look
        // at the card.
        return !pressed || (!pressed->starting() && !pressed->GetProgressDialog()->isVisible() &&
                            DataExportManagerImpl::instance().looks().idle());
      },
      testsupport::underTheBrakes(30'000)))
      << "the press was never gone on from";
}

QString ExportTest::labelText(int id) {
  auto* label = qobject_cast<QLabel*>(platform::ui::findControl(manager().GetPanel(), id));
  return label ? label->text() : QString();
}

}  // namespace convoyatest
