// A user's hands for the program as it is built, for tests that must see the program's own end
// (its main returning, the application object gone before the libraries' static objects). Qt
// loads it into the unchanged program as a generic plugin when the environment asks for it:
//
//   QT_PLUGIN_PATH=<folder holding generic/> QT_QPA_GENERIC_PLUGINS=orliqueuser Orlique
//
// Once the map shows and the export bar has found the card, it reserves the sheets around the
// middle of the map with the palette's reserve tool, presses 「書き込み実行」, answers the message
// that the write completed and closes the main window, as a user quits. The welcome dialog is
// accepted, and the notice that the map disc was taken out left up ("map disc out") until its cue;
// any other message is answered with its first button and any other dialog closed.
// Each step is written to standard error as a line beginning "orlique-user: ", the last one
// "orlique-user: quit" or "orlique-user: gave up ...".
//
// With ORLIQUE_USER_PLAN=give-back the user marks every sheet the view shows written for removal
// with the palette's erase tool instead, and writes that ("gave back the sheets in view").
//
// With ORLIQUE_USER_PLAN=close-on-cue the user only watches: "window shown" once the main window
// shows a map, "ready" once the export bar has found the card too, and then, as soon as the file
// that ORLIQUE_USER_CUE names exists, "closing" as the main window is closed, as Alt+F4 does: the
// close comes as the window system reports a window manager's close. A cue file that says "scroll"
// has the map dragged a little with the scroll tool first ("scrolled"), and the window closed once
// it says anything else.
//
// With ORLIQUE_USER_SHOTS naming a folder, a picture of each message box is kept there as it is
// answered ("box-1.png", ...), as the user saw it.
//
// With ORLIQUE_USER_WELCOME=read the welcome dialog is left up, as a user reading it leaves it
// ("welcome shown"), while the start goes on under it.
//
// Whatever the plan and the step, these cues are taken at once, each once: "cancel" presses the
// progress dialog's 「中止」 as soon as it is up ("cancel pressed"); "probe" rests the mouse over
// the map and presses the reserve tool on it, unless a dialog is up, and then posts an event to
// itself, saying "answered in <n> ms", timed from before the mouse came, once the window's thread
// has handled it; "write" presses 「書き込み実行」 as soon as it shows ("write pressed");
// "close-welcome" closes the welcome dialog, "close-dialog" the dialog up (the progress dialog) and
// "close-window" the main window as soon as no dialog is up, whatever the step, as the window
// manager closes them ("welcome closed", "dialog closed", "closing"); "close-main" closes the main
// window so at once, whatever is up over it ("main window closing"). A window's thread that waits
// for something that does not come says nothing more. What the progress dialog says below its bar
// is told once it says the program ends as it is closed ("the dialog says: ..."). "move" moves the
// main window by a little and says "moved to <left> <top>". "hold" says "holding" and has the
// window's thread ask the card about the file ORLIQUE_USER_HOLD_ON names again and again, never
// going back to its loop: once the card stops answering, the kernel holds the thread in that call
// until the card answers again or the program ends. "reset" presses the palette's 「最初に戻す」
// ("reset pressed"); "choose-map" chooses ファイル > 地図の指定 and, in its dialog, the next
// map of its list ("map chosen"); "delete-maps" and "delete-search" choose Cardel >
// 地図データをすべて削除 or 検索データをすべて削除, whose question is answered with its first button, はい
// ("deletion pressed"), and whose box is left up; "close-box" closes the box of a deletion, as the
// window manager closes it ("box closed"); "close-map" answers the notice that the map disc was
// taken out with 「地図を閉じる」 ("map closed"); "reserve" draws a band around the middle of the map
// with the palette's reserve tool, as the writing user does ("reserved"). "size" presses
// 「データサイズ計算」 as soon as it shows ("size pressed"); "reserve-search" switches the map's frame
// to its search data, reserves every city of 東京都 on the address page and says "reserved search
// data". "sweep" does every action the user can reach in the main window, once each
// (user_sweep.h), and says "sweep done" at its end; "close-front" closes the window in front, the
// dialog that holds the main window or else the main window, as the window manager closes it
// ("front window closing").
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGenericPlugin>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

#include "../export_bar_value.h"
#include "user_sweep.h"
#include "platform/ui/window_thread_watchdog.h"
#include "testing/support/brake_limits.h"
#include "testing/support/window_system_input.h"

namespace {

constexpr int kTickMs = 50;
constexpr int kGiveUpMs = 90'000;

QString u8(const char* text) { return QString::fromUtf8(text); }

void say(const QString& line) {
  std::fprintf(stderr, "orlique-user: %s\n", line.toUtf8().constData());
  std::fflush(stderr);
}

// The text as the user reads it: a message box lets long runs break with zero-width spaces.
QString shown(QString text) { return text.remove(QChar(0x200B)); }

class UserDriver final : public QObject {
 public:
  explicit UserDriver(QObject* parent)
      : QObject(parent),
        closeOnCue_(qgetenv("ORLIQUE_USER_PLAN") == "close-on-cue"),
        givesBack_(qgetenv("ORLIQUE_USER_PLAN") == "give-back"),
        readsTheWelcome_(qgetenv("ORLIQUE_USER_WELCOME") == "read"),
        cue_(QString::fromLocal8Bit(qgetenv("ORLIQUE_USER_CUE"))),
        shots_(QString::fromLocal8Bit(qgetenv("ORLIQUE_USER_SHOTS"))) {
    clock_.start();
    ticker_.setInterval(kTickMs);
    connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
    ticker_.start();
  }

 private:
  enum class Step {
    kWaitForMap,
    kReserve,
    kWaitForReservation,
    kWrite,
    kWaitForCompletion,
    kQuit,
    kAwaitCue,
    kDone
  };
  // A band drawn before the view's first picture reserves nothing: drawn again after this long.
  static constexpr qint64 kReserveAgainMs = 1000;

  static QWidget* mainWindow() {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == "Orlique2") return top;
    return nullptr;
  }

  // The progress dialog of a run, whether it holds the main window or no longer does.
  static QDialog* progressDialog() {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible() && button(dialog, u8("中止")))
        return dialog;
    return nullptr;
  }

  // The box shown while data are deleted from the card.
  static QWidget* deletionBox() {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == "ExportWaitDialog" && top->isVisible()) return top;
    return nullptr;
  }

  // A command of the main window's menus, by its text.
  static QAction* menuCommand(const QString& text) {
    QWidget* window = mainWindow();
    if (!window) return nullptr;
    for (QAction* action : window->findChildren<QAction*>())
      if (action->text() == text && action->isEnabled()) return action;
    return nullptr;
  }

  template <class Widget>
  static Widget* visibleChild(QWidget* within, const std::function<bool(Widget*)>& wanted) {
    if (!within) return nullptr;
    for (Widget* child : within->findChildren<Widget*>())
      if (child->isVisible() && wanted(child)) return child;
    return nullptr;
  }
  template <class Widget = QWidget>
  static Widget* named(QWidget* within, const char* name) {
    return visibleChild<Widget>(within, [name](Widget* w) { return w->objectName() == name; });
  }
  static QPushButton* button(QWidget* within, const QString& text) {
    return visibleChild<QPushButton>(within, [&](QPushButton* b) { return b->text() == text; });
  }

  // The value the export bar shows beside a caption, on the caption's line.
  static QString exportValue(QWidget* window, const QString& caption) {
    QLabel* captionLabel =
        visibleChild<QLabel>(window, [&](QLabel* label) { return label->text() == caption; });
    return apptest::valueBesideCaption(captionLabel);
  }

  static void mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), changed, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
  }

  // Answers what a modal window asks. The write's progress dialog is left to the run, which closes
  // it itself.
  void answer(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      const QString text = shown(box->text());
      say("message: " + text.simplified());
      if (!shots_.isEmpty()) box->grab().save(shots_ + QString("/box-%1.png").arg(++shotsTaken_));
      if (text.contains(u8("書き込み処理が完了しました"))) {
        say("write completed");
        step_ = Step::kQuit;
      }
      const QList<QAbstractButton*> buttons = box->buttons();
      if (!buttons.isEmpty()) buttons.first()->click();
      return;
    }
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (!dialog) return;
    if (button(dialog, u8("中止"))) return;
    // The box of a deletion goes when the deletion has ended.
    if (dialog->objectName() == "ExportWaitDialog") return;
    // The notice that the map disc was taken out waits for its cue.
    if (dialog->windowTitle() == u8("地図排出")) {
      if (!discOutTold_) say("map disc out");
      discOutTold_ = true;
      return;
    }
    if (choosesTheMap_ && dialog->windowTitle() == u8("地図の指定")) {
      // The next map of its list, not the one open.
      auto* list = visibleChild<QComboBox>(dialog, [](QComboBox* box) { return box->count() > 1; });
      QPushButton* ok = button(dialog, "OK");
      if (!list || !ok) return;
      const QString from = list->currentText();
      list->setCurrentIndex((list->currentIndex() + 1) % list->count());
      choosesTheMap_ = false;
      say("map chosen: " + list->currentText() + " in place of " + from);
      ok->click();
      return;
    }
    const bool welcome = dialog->windowTitle().startsWith("Welcome");
    if (welcome && readsTheWelcome_) {
      if (!welcomeShown_) say("welcome shown");
      welcomeShown_ = true;
      return;
    }
    say("dialog: " + dialog->windowTitle());
    if (welcome)
      dialog->accept();
    else
      dialog->reject();
  }

  void tick() {
    tellWhatTheProgressDialogSays();
    if (step_ == Step::kDone) return;
    takeTheCue();
    if (sweep_) {
      if (!sweep_->tick()) sweep_.reset();
      return;
    }
    if (reservingSearch_) reserveSearchData();
    if (clock_.elapsed() > testsupport::underTheBrakes(kGiveUpMs) && step_ != Step::kAwaitCue) {
      say(QString("gave up waiting at step %1").arg(static_cast<int>(step_)));
      finish();
      return;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
      answer(modal);
      return;
    }
    QWidget* window = mainWindow();
    if (!window || !window->isVisible()) return;
    switch (step_) {
      case Step::kWaitForMap: {
        if (!named(window, "MapView")) return;
        if (!windowShown_) say("window shown");
        windowShown_ = true;
        const QString capacity = exportValue(window, u8("記録可能容量："));
        // Measured: a figure, not the text of a room not yet measured.
        if (!capacity.endsWith("B")) return;
        say("map shown, card capacity " + capacity);
        if (closeOnCue_) say("ready");
        step_ = closeOnCue_ ? Step::kAwaitCue : Step::kReserve;
        return;
      }
      case Step::kReserve: {
        if (!reserveAroundTheMiddle(window)) return;
        step_ = Step::kWaitForReservation;
        reservedAt_ = clock_.elapsed();
        return;
      }
      case Step::kWaitForReservation:
        // The export bar tells of the sheets reserved: a map size not yet calculated.
        if (exportValue(window, u8("地図データ：")) == u8("未計算")) {
          say(givesBack_ ? "gave back the sheets in view" : "reserved the sheets around the middle");
          step_ = Step::kWrite;
        } else if (clock_.elapsed() - reservedAt_ > kReserveAgainMs) {
          step_ = Step::kReserve;
        }
        return;
      case Step::kWrite: {
        QPushButton* write = button(window, u8("書き込み実行"));
        if (!write) return;
        say("write pressed");
        step_ = Step::kWaitForCompletion;
        // The run's dialogs come from inside the click, and a timer does not fire again while its
        // handler runs: the click comes after this tick, and the ticks answer the dialogs.
        QTimer::singleShot(0, write, &QPushButton::click);
        return;
      }
      case Step::kWaitForCompletion:
        return;
      case Step::kQuit:
        flushPostedEvents();
        say("quit");
        step_ = Step::kDone;
        ticker_.stop();
        testsupport::closeAsTheWindowSystemDoes(*window);
        return;
      case Step::kAwaitCue: {
        if (!QFileInfo::exists(cue_)) return;
        QFile cue(cue_);
        const QByteArray said = cue.open(QIODevice::ReadOnly) ? cue.readAll().trimmed() : QByteArray();
        if (said == "probe" || said == "cancel" || said == "write" || closeCueSays(said) || said == "move" ||
            said == "hold" || said == "reset" || said == "choose-map" || said == "delete-maps" ||
            said == "delete-search" || said == "close-map" || said == "reserve" || said == "size" ||
            said == "reserve-search" || said == "sweep")
          return;  // taken above
        const bool scroll = said == "scroll";
        if (scroll) {
          if (!scrolled_) scrollTheMap(window);
          return;
        }
        say("closing");
        step_ = Step::kDone;
        ticker_.stop();
        testsupport::closeAsTheWindowSystemDoes(*window);
        return;
      }
      case Step::kDone:
        return;
    }
  }

  // The palette's reserve tool and a band around the middle of the map, or its erase tool over the
  // whole view; false while there is no map to draw it on.
  bool reserveAroundTheMiddle(QWidget* window) {
    auto* tool = named<QPushButton>(window, givesBack_ ? "Button1005" : "Button1004");
    QWidget* view = named(window, "MapView");
    if (!tool || !view) return false;
    tool->click();
    const QPoint reach =
        givesBack_ ? QPoint(view->width() / 2 - 4, view->height() / 2 - 4) : QPoint(120, 120);
    const QPoint from = view->rect().center() - reach;
    const QPoint to = view->rect().center() + reach;
    mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= 4; ++i) mouse(view, QEvent::MouseMove, from + (to - from) * i / 4, Qt::LeftButton);
    mouse(view, QEvent::MouseButtonRelease, to, Qt::NoButton);
    return true;
  }

  // The map's frame switched to its search data, and every city of 東京都 reserved once the address
  // page lists them.
  void reserveSearchData() {
    QWidget* window = mainWindow();
    if (!window) return;
    QWidget* page = named(window, "AddressExportPage");
    if (!page) {
      for (QAbstractButton* tab : window->findChildren<QAbstractButton*>())
        if (tab->isVisible() && tab->text() == u8("検索データを選ぶ")) tab->click();
      return;
    }
    auto* prefectures = page->findChild<QComboBox*>();
    auto* cities = page->findChild<QTreeWidget*>("DiscList");
    auto* reserve = page->findChild<QPushButton*>("ReserveButton");
    if (!prefectures || !cities || !reserve) return;
    if (const int tokyo = prefectures->findText(u8("東京都")); tokyo >= 0 && prefectures->currentIndex() != tokyo) {
      prefectures->setCurrentIndex(tokyo);
      return;
    }
    if (cities->topLevelItemCount() == 0) return;
    cities->selectAll();
    reserve->click();
    reservingSearch_ = false;
    say("reserved search data");
  }

  // The cues taken whatever the step.
  void takeTheCue() {
    if (cue_.isEmpty() || !QFileInfo::exists(cue_)) return;
    QFile file(cue_);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray cue = file.readAll().trimmed();
    if (cue == taken_) return;
    if (cue == "probe") {
      taken_ = cue;
      probe();
    } else if (cue == "move") {
      taken_ = cue;
      moveTheWindow();
    } else if (cue == "hold") {
      taken_ = cue;
      holdOnTheCard();
    } else if (cue == "cancel") {
      QDialog* dialog = progressDialog();
      QPushButton* cancel = dialog ? button(dialog, u8("中止")) : nullptr;
      if (!cancel || !cancel->isEnabled()) return;
      taken_ = cue;
      say("cancel pressed");
      cancel->click();
    } else if (cue == "reserve") {
      QWidget* window = mainWindow();
      if (!window || QApplication::activeModalWidget() || !reserveAroundTheMiddle(window)) return;
      taken_ = cue;
      say("reserved");
    } else if (cue == "close-map") {
      auto* notice = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      QPushButton* close = notice && notice->windowTitle() == u8("地図排出") ? button(notice, u8("地図を閉じる")) : nullptr;
      if (!close) return;
      taken_ = cue;
      say("map closed");
      QTimer::singleShot(0, close, &QPushButton::click);
    } else if (cue == "reset") {
      QPushButton* reset = button(mainWindow(), u8("最初に戻す"));
      if (!reset || QApplication::activeModalWidget()) return;
      taken_ = cue;
      say("reset pressed");
      QTimer::singleShot(0, reset, &QPushButton::click);
    } else if (cue == "choose-map" || cue == "delete-maps" || cue == "delete-search") {
      QAction* command = menuCommand(cue == "choose-map"    ? u8("地図の指定(&M)...")
                                     : cue == "delete-maps" ? u8("地図データをすべて削除(&M)...")
                                                            : u8("検索データをすべて削除(&S)..."));
      if (!command || QApplication::activeModalWidget()) return;
      taken_ = cue;
      choosesTheMap_ = cue == "choose-map";
      say(cue == "choose-map" ? "map choice pressed" : "deletion pressed");
      QTimer::singleShot(0, command, &QAction::trigger);
    } else if (cue == "write" || cue == "size") {
      QPushButton* run = button(mainWindow(), cue == "write" ? u8("書き込み実行") : u8("データサイズ計算"));
      if (!run || QApplication::activeModalWidget()) return;
      taken_ = cue;
      say(cue == "write" ? "write pressed" : "size pressed");
      QTimer::singleShot(0, run, &QPushButton::click);
    } else if (cue == "reserve-search") {
      taken_ = cue;
      reservingSearch_ = true;
    } else if (cue == "sweep") {
      taken_ = cue;
      sweep_ = std::make_unique<userdriver::UserSweep>(say);
    } else if (const char* said = closeCueSays(cue)) {
      QWidget* window = closeCueTarget(cue);
      if (!window) return;
      taken_ = cue;
      say(said);
      testsupport::closeAsTheWindowSystemDoes(*window);
    } else if (cue == "close-welcome") {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      const bool welcome = dialog && dialog->windowTitle().startsWith("Welcome");
      if (!dialog || welcome != (cue == "close-welcome")) return;
      taken_ = cue;
      say(welcome ? "welcome closed" : "dialog closed");
      testsupport::closeAsTheWindowSystemDoes(*dialog);
    }
  }

  // What a close cue says as it is taken; none for another cue.
  static const char* closeCueSays(const QByteArray& cue) {
    if (cue == "close-window") return "closing";
    if (cue == "close-main") return "main window closing";
    if (cue == "close-dialog") return "dialog closed";
    if (cue == "close-welcome") return "welcome closed";
    if (cue == "close-box") return "box closed";
    if (cue == "close-front") return "front window closing";
    return nullptr;
  }
  // The window a close cue closes, once it is up: the main window once no dialog is, the main
  // window whatever is up, the progress dialog, the welcome dialog.
  static QWidget* closeCueTarget(const QByteArray& cue) {
    if (cue == "close-window") return QApplication::activeModalWidget() ? nullptr : mainWindow();
    if (cue == "close-main") return mainWindow();
    if (cue == "close-dialog") return progressDialog();
    if (cue == "close-box") return deletionBox();
    if (cue == "close-front") return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : mainWindow();
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    return dialog && dialog->windowTitle().startsWith("Welcome") ? dialog : nullptr;
  }

  // Once the progress dialog says that closing it ends the program (its run waits for a card that
  // does not answer), the text below its bar is told, once.
  void tellWhatTheProgressDialogSays() {
    QDialog* dialog = progressDialog();
    if (!dialog || toldTheDialog_) return;
    QLabel* note =
        visibleChild<QLabel>(dialog, [](QLabel* label) { return label->text().contains(u8("閉じると")); });
    if (!note) return;
    toldTheDialog_ = true;
    say("the dialog says: " + note->text());
  }

  // The mouse over the map, and a press of the reserve tool on it, as far as no dialog is up; then a
  // posted event. Timed from before the mouse came until the window's thread has handled the event:
  // a press that keeps the window's thread counts.
  void probe() {
    probeStarted_.start();
    QWidget* window = mainWindow();
    QWidget* view = window ? named(window, "MapView") : nullptr;
    auto* tool = window ? named<QPushButton>(window, "Button1004") : nullptr;
    if (view && tool && !QApplication::activeModalWidget()) {
      const QPoint over = view->rect().center() + QPoint(40, 30);
      mouse(view, QEvent::MouseMove, over, Qt::NoButton);
      tool->click();
      mouse(view, QEvent::MouseButtonPress, over, Qt::LeftButton);
      mouse(view, QEvent::MouseButtonRelease, over, Qt::NoButton);
      say("probed the map");
    }
    QCoreApplication::postEvent(this, new QEvent(kProbe));
  }

  bool event(QEvent* event) override {
    if (event->type() != kProbe) return QObject::event(event);
    say(QString("answered in %1 ms").arg(probeStarted_.elapsed()));
    return true;
  }

  // The main window a little to the right and down, as the user drags it by its title.
  void moveTheWindow() {
    QWidget* window = mainWindow();
    if (!window) return;
    window->move(window->pos() + QPoint(37, 23));
    const QRect normal = window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry();
    say(QString("moved to %1 %2").arg(normal.left()).arg(normal.top()));
  }

  // The window's thread asks the card again and again, until a call does not come back.
  void holdOnTheCard() {
    const QByteArray file = qgetenv("ORLIQUE_USER_HOLD_ON");
    if (file.isEmpty()) {
      say("nothing to hold on");
      return;
    }
    say("holding");
    const platform::ui::WindowThreadHeldOnPurpose onPurpose(
        "the user's hands hold the window's thread on the card, as a program that read the card on it would");
    QElapsedTimer held;
    held.start();
    struct stat seen {};
    while (held.elapsed() < kGiveUpMs) ::stat(file.constData(), &seen);
    say("hold ended");
  }

  // The palette's scroll tool, and a drag over the view.
  void scrollTheMap(QWidget* window) {
    auto* tool = named<QPushButton>(window, "Button1014");
    QWidget* view = named(window, "MapView");
    if (!tool || !view) return;
    tool->click();
    const QPoint from = view->rect().center();
    const QPoint to = from + QPoint(60, 40);
    mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= 4; ++i) mouse(view, QEvent::MouseMove, from + (to - from) * i / 4, Qt::LeftButton);
    mouse(view, QEvent::MouseButtonRelease, to, Qt::NoButton);
    scrolled_ = true;
    say("scrolled");
  }

  // Qt's list of posted events keeps the receivers of events it has delivered in the room before
  // its first entry, which it keeps for ever, and a leak checker takes them for references: an
  // object of the program's that outlives the application would pass as reachable. The first
  // burst of events, delivered whole, leaves that room larger than the list's free end; the
  // second outgrows that end and makes the list move its entries to the front, over what was kept
  // there.
  void flushPostedEvents() {
    constexpr int kBurst = 1 << 16;
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < kBurst; ++i) QCoreApplication::postEvent(this, new QEvent(QEvent::User));
      QCoreApplication::sendPostedEvents();
    }
  }

  // Ends the program as a user would who gave up: every window closed.
  void finish() {
    step_ = Step::kDone;
    ticker_.stop();
    if (QWidget* modal = QApplication::activeModalWidget()) testsupport::closeAsTheWindowSystemDoes(*modal);
    if (QWidget* window = mainWindow()) testsupport::closeAsTheWindowSystemDoes(*window);
  }

  static constexpr QEvent::Type kProbe = static_cast<QEvent::Type>(QEvent::User + 0x0351);

  const bool closeOnCue_;
  const bool givesBack_;
  const bool readsTheWelcome_;
  bool welcomeShown_ = false;
  bool choosesTheMap_ = false;
  bool discOutTold_ = false;
  bool toldTheDialog_ = false;
  const QString cue_;
  const QString shots_;
  int shotsTaken_ = 0;
  QByteArray taken_;
  bool reservingSearch_ = false;
  std::unique_ptr<userdriver::UserSweep> sweep_;
  QElapsedTimer probeStarted_;
  bool windowShown_ = false;
  bool scrolled_ = false;
  QTimer ticker_;
  QElapsedTimer clock_;
  qint64 reservedAt_ = 0;
  Step step_ = Step::kWaitForMap;
};

class UserDriverPlugin final : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "user_driver.json")

 public:
  QObject* create(const QString& key, const QString&) override {
    if (key.compare("orliqueuser", Qt::CaseInsensitive) != 0) return nullptr;
    // The application object deletes it as its own last act.
    return new UserDriver(nullptr);
  }
};

}  // namespace

#include "user_driver_plugin.moc"
