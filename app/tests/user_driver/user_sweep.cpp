#include "user_sweep.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QThread>
#include <algorithm>

#include "../url_recorder.h"
#include "testing/support/brake_limits.h"
#include "testing/support/window_system_input.h"

namespace userdriver {
namespace {

using testsupport::clickAsTheWindowSystemDoes;
using testsupport::keyAsTheWindowSystemDoes;
using testsupport::mouseAsTheWindowSystemDoes;

QString u8(const char* text) { return QString::fromUtf8(text); }

QPushButton* buttonSaying(QWidget* within, const QString& text);

// A box as the table names it: the progress dialog of a run, the notice of a deletion by what it
// says, any other by its title.
QString titleOf(QWidget* box) {
  if (buttonSaying(box, u8("中止"))) return u8("the progress dialog");
  if (box->objectName() == "ExportWaitDialog") {
    QString text;
    for (QLabel* label : box->findChildren<QLabel*>())
      if (!label->text().isEmpty()) text = label->text();
    return text;
  }
  return box->windowTitle().isEmpty() ? box->objectName() : box->windowTitle();
}

// An action whose input could not be given for this long is told as out of the user's reach; one
// still at work this long after its input, as not settled.
constexpr int kReachMs = 3000;
constexpr int kSettleMs = 10'000;
// A box answered is given this long to go before it is answered again.
constexpr int kAnswerGoesMs = 1000;

// The map's tools on the palette, scroll last: the keys that follow act on the map as it scrolls.
struct Tool {
  const char* name;
  const char* button;
};
constexpr Tool kTools[] = {
    {"reserve", "Button1004"}, {"erase", "Button1005"}, {"zoom", "Button1015"}, {"scroll", "Button1014"}};

// The buttons the sweep presses in places of their own: the map's tools with the map, the
// palette's fold, and (by their text) the export bar's runs at the end.
QStringList pressedElsewhere() {
  return {"Button1004", "Button1005", "Button1014", "Button1015", "Button1009"};
}
QStringList runButtons() { return {u8("データサイズ計算"), u8("書き込み実行")}; }

QMainWindow* mainWindow() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == "Orlique2") return qobject_cast<QMainWindow*>(top);
  return nullptr;
}

// A widget of the main window as the user sees it: shown.
QWidget* shown(const char* name, QWidget* within = nullptr) {
  if (!within) within = mainWindow();
  if (!within) return nullptr;
  for (QWidget* child : within->findChildren<QWidget*>(name))
    if (child->isVisible()) return child;
  return nullptr;
}

QWidget* mapView() { return shown("MapView"); }

QPushButton* buttonSaying(QWidget* within, const QString& text) {
  if (!within) return nullptr;
  for (QPushButton* button : within->findChildren<QPushButton*>())
    if (button->isVisible() && button->text() == text) return button;
  return nullptr;
}

// A menu's or button's text as the table shows it: no accelerator marks, no key hints.
QString plain(QString text) { return text.remove('&').section('\t', 0, 0).trimmed(); }

// What a button is called in the table, and how the sweep knows it was pressed: its text, or its
// name, with the names of what holds it.
QString nameOf(QWidget* widget) {
  const auto* button = qobject_cast<QAbstractButton*>(widget);
  QString name =
      button && !plain(button->text()).isEmpty() ? "「" + plain(button->text()) + "」" : widget->objectName();
  for (QWidget* holder = widget->parentWidget(); holder && holder != mainWindow();
       holder = holder->parentWidget())
    if (!holder->objectName().isEmpty() && !holder->objectName().startsWith("qt_")) {
      name = holder->objectName() + " " + name;
      break;
    }
  return name;
}

// What the action at work met, for the table.
QStringList* notesOfTheAction = nullptr;

// A click as the user gives it, where the user sees `widget`: when another window's part lies over
// that place, the user clicks that instead, and the table says so.
void userClick(QWidget& widget, QPoint at = QPoint(-1, -1), Qt::MouseButton button = Qt::LeftButton) {
  if (at == QPoint(-1, -1)) at = widget.rect().center();
  QWidget* top = widget.window();
  QWidget* hit = top->childAt(widget.mapTo(top, at));
  if (hit && hit != &widget && !widget.isAncestorOf(hit) && notesOfTheAction)
    *notesOfTheAction << "covered by " + nameOf(hit);
  clickAsTheWindowSystemDoes(widget, at, button);
}

// Where on the map the sweep acts: off its middle, where no zoom control lies.
QPoint onTheMap(QWidget& view, QPoint from = {}) { return view.rect().center() + QPoint(40, 30) + from; }

// Steps of the user's hands on the map.
using MapInput = std::function<void(QWidget& view)>;
std::function<bool()> onTheMapView(MapInput input) {
  return [input] {
    QWidget* view = mapView();
    if (!view) return false;
    input(*view);
    return true;
  };
}

void drag(QWidget& view, Qt::MouseButton button) {
  const QPoint from = onTheMap(view, QPoint(-60, -40));
  const QPoint to = onTheMap(view);
  mouseAsTheWindowSystemDoes(view, from, QEvent::MouseButtonPress, button, button);
  for (int i = 1; i <= 4; ++i)
    mouseAsTheWindowSystemDoes(view, from + (to - from) * i / 4, QEvent::MouseMove, Qt::NoButton, button);
  mouseAsTheWindowSystemDoes(view, to, QEvent::MouseButtonRelease, button, Qt::NoButton);
}

void doubleClick(QWidget& view) {
  userClick(view, onTheMap(view));
  userClick(view, onTheMap(view));
}

// A key pressed, or let go, in the main window, where the map has the focus from the clicks before.
std::function<bool()> keyStep(QEvent::Type type, int code, Qt::KeyboardModifier modifier = Qt::NoModifier) {
  return [type, code, modifier] {
    QWidget* window = mainWindow();
    if (!window) return false;
    keyAsTheWindowSystemDoes(*window, type, code, type == QEvent::KeyPress ? modifier : Qt::NoModifier);
    return true;
  };
}

// A key pressed and let go.
std::function<bool()> key(int code, Qt::KeyboardModifier modifier = Qt::NoModifier) {
  return [down = keyStep(QEvent::KeyPress, code, modifier), up = keyStep(QEvent::KeyRelease, code)] {
    return down() && up();
  };
}

std::function<bool()> press(const char* name) {
  return [name] {
    QWidget* widget = shown(name);
    if (!widget) return false;
    userClick(*widget);
    return true;
  };
}

}  // namespace

UserSweep::UserSweep(Say say) : say_(std::move(say)), browser_(std::make_unique<apptest::UrlRecorder>()) {
  for (const char* scheme : {"file", "http", "https"})
    QDesktopServices::setUrlHandler(scheme, browser_.get(), "open");
  planTheMap();
}

UserSweep::~UserSweep() {
  for (const char* scheme : {"file", "http", "https"}) QDesktopServices::unsetUrlHandler(scheme);
}

void UserSweep::planBackToTheMap(const QString& what) {
  if (mapView()) return;
  plan_.push_back({"button: Switcher 「" + u8("地図範囲を選ぶ") + "」 (back to the map " + what + ")", {[] {
                     for (QAbstractButton* button : mainWindow()->findChildren<QAbstractButton*>())
                       if (button->isVisible() && button->text() == u8("地図範囲を選ぶ")) {
                         userClick(*button);
                         return true;
                       }
                     return false;
                   }}});
}

void UserSweep::planTheMap() {
  planBackToTheMap("for its tools");
  for (const Tool& tool : kTools) {
    const QString with = QString(" (%1 tool)").arg(tool.name);
    plan_.push_back({QString("palette: %1 tool").arg(tool.name), {press(tool.button)}});
    plan_.push_back({"map: click" + with, {onTheMapView([](QWidget& v) { userClick(v, onTheMap(v)); })}});
    plan_.push_back({"map: drag" + with, {onTheMapView([](QWidget& v) { drag(v, Qt::LeftButton); })}});
    plan_.push_back({"map: double click" + with, {onTheMapView(doubleClick)}});
    plan_.push_back({"map: right click" + with,
                     {onTheMapView([](QWidget& v) { userClick(v, onTheMap(v), Qt::RightButton); })}});
    plan_.push_back({"map: right drag" + with, {onTheMapView([](QWidget& v) { drag(v, Qt::RightButton); })}});
  }
  plan_.push_back(
      {"map: middle click", {onTheMapView([](QWidget& v) { userClick(v, onTheMap(v), Qt::MiddleButton); })}});
  plan_.push_back({"map: wheel forward", {onTheMapView([](QWidget& v) {
                     testsupport::wheelAsTheWindowSystemDoes(v, onTheMap(v), 1);
                   })}});
  plan_.push_back({"map: wheel back", {onTheMapView([](QWidget& v) {
                     testsupport::wheelAsTheWindowSystemDoes(v, onTheMap(v), -1);
                   })}});
  struct Key {
    const char* name;
    int code;
    Qt::KeyboardModifier modifier;
  };
  const Key keys[] = {{"←", Qt::Key_Left, Qt::NoModifier},
                      {"→", Qt::Key_Right, Qt::NoModifier},
                      {"↑", Qt::Key_Up, Qt::NoModifier},
                      {"↓", Qt::Key_Down, Qt::NoModifier},
                      {"Shift", Qt::Key_Shift, Qt::ShiftModifier},
                      {"Ctrl", Qt::Key_Control, Qt::ControlModifier},
                      {"PageDown", Qt::Key_PageDown, Qt::NoModifier},
                      {"PageUp", Qt::Key_PageUp, Qt::NoModifier},
                      {"Esc", Qt::Key_Escape, Qt::NoModifier},
                      {"F1", Qt::Key_F1, Qt::NoModifier},
                      {"Tab", Qt::Key_Tab, Qt::NoModifier},
                      {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier}};
  for (const Key& k : keys) plan_.push_back({QString("key: ") + k.name, {key(k.code, k.modifier)}});
  // The map's mouse with Shift or Ctrl held, each held and let go as keys of their own: the map
  // changes its mode while one is down (the scroll tool zooms with Shift, the zoom tool's Ctrl).
  for (const Key& k : keys) {
    if (k.code != Qt::Key_Shift && k.code != Qt::Key_Control) continue;
    const QString with = QString(" with %1 held").arg(k.name);
    const auto down = keyStep(QEvent::KeyPress, k.code, k.modifier);
    const auto up = keyStep(QEvent::KeyRelease, k.code);
    plan_.push_back(
        {"map: click" + with, {down, onTheMapView([](QWidget& v) { userClick(v, onTheMap(v)); }), up}});
    plan_.push_back(
        {"map: drag" + with, {down, onTheMapView([](QWidget& v) { drag(v, Qt::LeftButton); }), up}});
  }
  plan_.push_back({"map: zoom button up", {press("Up")}});
  plan_.push_back({"map: zoom button down", {press("Down")}});
  plan_.push_back({"map: zoom slider", {[] {
                     QWidget* slider = shown("ZoomSlider");
                     if (!slider) return false;
                     userClick(*slider, QPoint(slider->width() / 2, slider->height() / 4));
                     return true;
                   }}});
}

bool UserSweep::planTheNextButton() {
  QWidget* window = mainWindow();
  if (!window) return false;
  // Pressed in their own places: the map's tools with the map, the export bar's runs at the end;
  // the switch between the map and its search data once the rest of what shows is done, and the
  // palette's fold just before it.
  const QStringList elsewhere = pressedElsewhere();
  const QStringList runs = runButtons();
  const auto notYet = [&](QWidget* widget, const QString& name) {
    return widget->isVisible() && widget->isEnabled() && !pressed_.contains(name);
  };
  const auto pressLater = [&](QAbstractButton* button, const QString& name) {
    pressed_.insert(name);
    QPointer<QAbstractButton> target(button);
    plan_.push_back({name, {[target] {
                       if (!target || !target->isVisible()) return false;
                       userClick(*target);
                       return true;
                     }}});
  };
  QList<QAbstractButton*> switches;
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (elsewhere.contains(button->objectName()) || runs.contains(button->text())) continue;
    const QString name = "button: " + nameOf(button);
    if (!notYet(button, name)) continue;
    if (button->parentWidget() && button->parentWidget()->objectName() == "Switcher") {
      switches.push_back(button);
      continue;
    }
    pressLater(button, name);
    return true;
  }
  for (QTabBar* tabs : window->findChildren<QTabBar*>()) {
    for (int i = 0; i < tabs->count(); ++i) {
      const QString name = nameOf(tabs) + " tab 「" + plain(tabs->tabText(i)) + "」";
      if (!notYet(tabs, name) || !tabs->isTabEnabled(i)) continue;
      pressed_.insert(name);
      QPointer<QTabBar> target(tabs);
      plan_.push_back({name, {[target, i] {
                         if (!target || !target->isVisible()) return false;
                         userClick(*target, target->tabRect(i).center());
                         return true;
                       }}});
      return true;
    }
  }
  if (QWidget* fold = shown("Button1009"); fold && !pressed_.contains("palette: fold")) {
    // Folded to its tools and tabs, and unfolded again.
    pressed_.insert("palette: fold");
    plan_.push_back({"palette: fold", {press("Button1009")}});
    plan_.push_back({"palette: unfold", {press("Button1009")}});
    return true;
  }
  if (switches.isEmpty()) return false;
  pressLater(switches.first(), "button: " + nameOf(switches.first()));
  return true;
}

void UserSweep::planTheMenus(bool mapChoice) {
  QMainWindow* window = mainWindow();
  if (!window) return;
  QMenuBar* bar = window->menuBar();
  for (QAction* title : bar->actions()) {
    QMenu* menu = title->menu();
    if (!menu) continue;
    for (QAction* item : menu->actions()) {
      if (item->isSeparator() || !item->isVisible()) continue;
      const QString text = plain(item->text());
      // The close, which the test sends as the window system does once the sweep is over.
      if (text.startsWith(u8("アプリケーションの終了"))) continue;
      // Last: the map it opens is another window's.
      if ((text.startsWith(u8("地図の指定"))) != mapChoice) continue;
      QPointer<QMenuBar> menus(bar);
      QPointer<QMenu> opened(menu);
      QPointer<QAction> chosen(item);
      plan_.push_back({"menu: " + plain(title->text()) + " > " + text,
                       {[menus, title] {
                          if (!menus || !menus->isVisible()) return false;
                          userClick(*menus, menus->actionGeometry(title).center());
                          return true;
                        },
                        [opened, chosen] {
                          if (!opened || !chosen || !opened->isVisible()) return false;
                          if (!chosen->isEnabled() && notesOfTheAction) *notesOfTheAction << "greyed";
                          userClick(*opened, opened->actionGeometry(chosen).center());
                          return true;
                        }}});
    }
  }
}

void UserSweep::planTheExportBar() {
  for (const char* text : {"データサイズ計算", "書き込み実行"}) {
    const QString caption = u8(text);
    plan_.push_back({"export bar: 「" + caption + "」", {[caption] {
                       QPushButton* button = buttonSaying(mainWindow(), caption);
                       if (!button) return false;
                       userClick(*button);
                       return true;
                     }}});
  }
}

bool UserSweep::answerWhatIsUp() {
  // A menu or list left open (a menu item the user could not choose): closed as the user closes it.
  if (QWidget* popup = QApplication::activePopupWidget()) {
    if (acting_ && stepsTaken_ < current_.steps.size()) return false;
    keyAsTheWindowSystemDoes(*popup, QEvent::KeyPress, Qt::Key_Escape);
    keyAsTheWindowSystemDoes(*popup, QEvent::KeyRelease, Qt::Key_Escape);
    return true;
  }
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || leftUp_.contains(modal)) return false;
  if (modal == answered_ && answeredAt_.elapsed() < kAnswerGoesMs) return true;
  if (modal->objectName() == "ExportWaitDialog") {
    // The notice of a deletion at work: only the card, or a close, ends it.
    met_ << "「" + titleOf(modal) + "」 stays up";
    leftUp_.insert(modal);
    return false;
  }
  QAbstractButton* answer = nullptr;
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    answer = box->defaultButton();
    if (!answer && !box->buttons().isEmpty()) answer = box->buttons().first();
    met_ << "box 「" + box->text().remove(QChar(0x200B)).simplified() + "」 → 「" +
                (answer ? plain(answer->text()) : QString("closed")) + "」";
  } else if (QPushButton* stop = buttonSaying(modal, u8("中止"))) {
    // The progress dialog of a run: stopped once, then left to say how the stop goes.
    if (cancelled_.contains(modal) || !stop->isEnabled()) {
      met_ << "the progress dialog stays up" + QString(stop->isEnabled() ? "" : ", 「中止」 greyed");
      leftUp_.insert(modal);
      return false;
    }
    cancelled_.insert(modal);
    answer = stop;
    met_ << "progress dialog → 「中止」";
  } else {
    for (QPushButton* button : modal->findChildren<QPushButton*>())
      if (button->isVisible() && button->isEnabled() &&
          (button->isDefault() || button->property("ctrlId").toInt() == 1))
        answer = button;
    met_ << "dialog 「" + titleOf(modal) + "」 → " +
                (answer ? "「" + plain(answer->text()) + "」" : QString("closed"));
  }
  if (answer)
    clickAsTheWindowSystemDoes(*answer);
  else
    testsupport::closeAsTheWindowSystemDoes(*modal);
  answered_ = modal;
  answeredAt_.restart();
  return true;
}

QWidget* UserSweep::inFront() const {
  // A box left up that holds the main window, or one that holds the main window's input though not
  // the main window: the progress dialog of a stop that does not come, the box of a deletion (not
  // the notice of a slow read, which leaves the input to the main window).
  if (QWidget* modal = QApplication::activeModalWidget(); modal && leftUp_.contains(modal)) return modal;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (qobject_cast<QDialog*>(top) && top->isVisible() &&
        (buttonSaying(top, u8("中止")) ||
         (top->objectName() == "ExportWaitDialog" && titleOf(top).contains(u8("削除")))))
      return top;
  return nullptr;
}

bool UserSweep::settled() const {
  QWidget* modal = QApplication::activeModalWidget();
  const bool boxLeftUp = modal && leftUp_.contains(modal);
  if (QApplication::activePopupWidget() || (modal && !boxLeftUp)) return false;
  return boxLeftUp || QThread::currentThread()->loopLevel() <= loopLevel_;
}

void UserSweep::tellWhatWasOutOfReach() {
  QWidget* window = mainWindow();
  if (!window) return;
  const auto outOfReach = [this](const QString& name, QWidget* widget, bool enabled) {
    if (pressed_.contains(name)) return;
    pressed_.insert(name);
    say_(QString("sweep | %1 | - | out of reach: %2")
             .arg(name, !widget->isVisible() ? "not shown (what shows it was not taken)"
                        : !enabled           ? "greyed"
                                             : "shown once the sweep had passed it"));
  };
  // The buttons and tabs of the main window's own (not of a box it holds), in their pages as well.
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    // Qt's own (the menu bar's overflow, a tab bar's scroll) show only when the window is too small.
    if (button->window() != window || qobject_cast<QTabBar*>(button->parentWidget()) ||
        button->objectName().startsWith("qt_") || pressedElsewhere().contains(button->objectName()) ||
        runButtons().contains(button->text()))
      continue;
    outOfReach("button: " + nameOf(button), button, button->isEnabled());
  }
  for (QTabBar* tabs : window->findChildren<QTabBar*>()) {
    if (tabs->window() != window) continue;
    for (int i = 0; i < tabs->count(); ++i)
      outOfReach(nameOf(tabs) + " tab 「" + plain(tabs->tabText(i)) + "」", tabs, tabs->isTabEnabled(i));
  }
}

void UserSweep::finishCurrent(const QString& how) {
  QStringList told = met_;
  if (!how.isEmpty()) told.prepend(how);
  say_(QString("sweep | %1 | %2 ms | %3").arg(current_.name).arg(clock_.elapsed()).arg(told.join("; ")));
  met_.clear();
  acting_ = false;
  ++actionsDone_;
}

void UserSweep::startNext() {
  // The plan grows phase by phase, as the window shows what there is to press.
  while (next_ == plan_.size() && phase_ != Phase::kDone) {
    switch (phase_) {
      case Phase::kMap:
        phase_ = Phase::kButtons;
        break;
      case Phase::kButtons:
        if (!planTheNextButton()) {
          // The map's menu items act only while the frame shows the map, not its search data.
          phase_ = Phase::kBackToTheMap;
          planBackToTheMap("for its menus");
        }
        break;
      case Phase::kBackToTheMap:
        phase_ = Phase::kMenus;
        planTheMenus(false);
        break;
      case Phase::kMenus:
        phase_ = Phase::kExportBar;
        planTheExportBar();
        break;
      case Phase::kExportBar:
        phase_ = Phase::kMapChoice;
        planTheMenus(true);
        break;
      case Phase::kMapChoice:
        phase_ = Phase::kDone;
        tellWhatWasOutOfReach();
        break;
      case Phase::kDone:
        break;
    }
  }
  if (next_ == plan_.size()) return;
  current_ = plan_[next_++];
  acting_ = true;
  stepsTaken_ = 0;
  loopLevel_ = QThread::currentThread()->loopLevel();
  // What came up between two actions is told with the next.
  clock_.start();
}

bool UserSweep::tick() {
  if (browser_->opened.size() > urlsTold_) {
    met_ << "the desktop asked to open " + browser_->opened.last().toString();
    urlsTold_ = browser_->opened.size();
  }
  const bool answered = answerWhatIsUp();
  if (!acting_) {
    if (answered) return true;
    startNext();
    if (!acting_) {
      say_(QString("sweep done (%1 actions)").arg(actionsDone_));
      return false;
    }
  }
  if (stepsTaken_ < current_.steps.size()) {
    if (answered) return true;
    QWidget* front = inFront();
    if (stepsTaken_ == 0 && front) met_ << "behind 「" + titleOf(front) + "」";
    notesOfTheAction = &met_;
    const bool taken = current_.steps[stepsTaken_]();
    notesOfTheAction = nullptr;
    if (taken)
      ++stepsTaken_;
    else if (front)
      finishCurrent("the window does not take it");
    else if (clock_.elapsed() > testsupport::underTheBrakes(kReachMs))
      finishCurrent("out of reach");
    return true;
  }
  if (settled())
    finishCurrent({});
  else if (clock_.elapsed() > testsupport::underTheBrakes(kSettleMs))
    finishCurrent("not settled");
  return true;
}

}  // namespace userdriver
