#pragma once
// The sweep of the user driver (user_driver_plugin.cpp): every action the user can reach in the
// main window, each done once, as the window system hands the user's input to the program: the
// map's mouse actions with each of the palette's tools and its keys, the map's zoom controls, every
// button of the main window (the palette's tools, tabs and pages, the frame's switch to the search
// data and its pages, the export bar's), every item of every menu, and the boxes these open,
// answered as a user goes on with what was asked: a message box with its default button, a dialog
// with its OK, the progress dialog with 「中止」 once; the wait notice of a deletion, which only the
// card or a close ends, is left up. ファイル > 「アプリケーションの終了」 is left out: it is the close, which
// the test sends as the window system does once the sweep is over. An address that an action asks
// the desktop to open (the help, the welcome dialog's link) is taken by the driver, not a browser.
//
// Each action is told on standard error as it ends: "orlique-user: sweep | <action> | <n> ms |
// <what it met>", the time from its first input until the window's thread has handled all that it
// brought and is back where it was; the last line "orlique-user: sweep done (<n> actions)". An
// action still at work after the sweep's limit is told "not settled" and the sweep goes on. The
// window's thread is never held by the sweep itself: it acts from the driver's ticks and waits for
// nothing.

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace apptest {
class UrlRecorder;
}

namespace userdriver {

class UserSweep {
 public:
  using Say = std::function<void(const QString&)>;
  explicit UserSweep(Say say);
  ~UserSweep();
  UserSweep(const UserSweep&) = delete;
  UserSweep& operator=(const UserSweep&) = delete;

  // One step, on a tick of the driver; false once the sweep is over.
  bool tick();

 private:
  // One of the user's inputs; false while what it acts on is not there yet (tried again on the next
  // tick).
  using Step = std::function<bool()>;
  struct Action {
    QString name;
    std::vector<Step> steps;
  };

  // The switch back to the map, when the map's frame shows its search data.
  void planBackToTheMap(const QString& what);
  void planTheMap();
  void planTheMenus(bool mapChoice);
  // The next button or tab not yet pressed, as the window shows them now: a press may show more.
  bool planTheNextButton();
  void planTheExportBar();
  // At the end: every button and tab of the main window the sweep could not press, told as out of
  // reach, with why (not shown, greyed).
  void tellWhatWasOutOfReach();

  bool answerWhatIsUp();
  bool settled() const;
  // What holds the main window's input, if anything the sweep leaves up does.
  QWidget* inFront() const;
  void startNext();
  void finishCurrent(const QString& how);

  Say say_;
  std::vector<Action> plan_;
  std::size_t next_ = 0;
  enum class Phase {
    kMap,
    kButtons,
    kBackToTheMap,
    kMenus,
    kExportBar,
    kMapChoice,
    kDone
  } phase_ = Phase::kMap;
  QSet<QString> pressed_;
  // The action at work: its steps taken so far, when it began and the loop it began in.
  bool acting_ = false;
  Action current_;
  std::size_t stepsTaken_ = 0;
  int loopLevel_ = 0;
  QElapsedTimer clock_;
  QStringList met_;
  // Boxes answered, and left up, by the sweep.
  QPointer<QWidget> answered_;
  QElapsedTimer answeredAt_;
  QSet<QWidget*> leftUp_;
  QSet<QWidget*> cancelled_;
  std::unique_ptr<apptest::UrlRecorder> browser_;
  qsizetype urlsTold_ = 0;
  int actionsDone_ = 0;
};

}  // namespace userdriver
