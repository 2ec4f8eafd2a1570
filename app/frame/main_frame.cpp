#include "main_frame.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimerEvent>
#include <algorithm>
#include <cstdint>

#include "../application/library_services.h"
#include "../application/orlique_app.h"
#include "../application/search_presenter.h"
#include "../document/document_view.h"
#include "../document/map_doc_impl.h"
#include "../document/map_doc_template.h"
#include "../document/map_frame.h"
#include "../resources/app_strings.h"
#include "convoya/export_messages.h"
#include "frame_messages.h"
#include "platform/device_watcher.h"
#include "platform/ui/message_box.h"
#include "preference/preference.h"
#include "search/terrava_srch.h"
#include "status_bar.h"
#include "view/view_messages.h"

namespace orlique {
namespace {

constexpr int kCardBusyDelayMs = 300;
// The export manager's wait dialog for reading card tiles.
constexpr int kCardReadWait = 2;
// What the program keeps is written once it has not changed for this long: a window dragged is
// written where it rests, not at every step.
constexpr int kSettleMs = 500;

QString u8(const char* text) { return QString::fromUtf8(text); }

// Widgets that page, step or move their text with PageUp and PageDown themselves.
bool usesPageKeys(const QWidget* widget) {
  return qobject_cast<const QAbstractItemView*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
         qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
         qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
         qobject_cast<const QAbstractSlider*>(widget);
}

}  // namespace

MainFrame::MainFrame(OrliqueApp& app, LibraryServices& libraries) : app_(app), libraries_(libraries) {
  setObjectName(kWindowClass);
  setWindowTitle(appString(IDS_APP_TITLE));
  area_ = new QMdiArea(this);
  area_->setObjectName("FrameArea");
  setCentralWidget(area_);
  statusBar_ = new COQStatusBar(this);
  setStatusBar(statusBar_);

  QMenu* file = menuBar()->addMenu(u8("ファイル(&F)"));
  addCommand(file, ID_SELECT_MAP, u8("地図の指定(&M)..."));
  file->addSeparator();
  addCommand(file, ID_APP_EXIT, u8("アプリケーションの終了(&X)"));
  QMenu* view = menuBar()->addMenu(u8("表示(&V)"));
  addCommand(view, ID_ZOOM_MODE, u8("ズームモード(&Z)\tShift"))->setCheckable(true);
  // Keys of the main window: they step the scale wherever the focus is in it, except in a widget
  // that uses them itself (event()).
  addCommand(view, ID_ZOOM_IN, u8("次の縮尺に拡大"))->setShortcut(QKeySequence(Qt::Key_PageDown));
  addCommand(view, ID_ZOOM_OUT, u8("次の縮尺に縮小"))->setShortcut(QKeySequence(Qt::Key_PageUp));
  view->addSeparator();
  addCommand(view, ID_SEARCH_PAGE, u8("地点検索(&S)"));
  addCommand(view, ID_INFO_PAGE, u8("情報表示(&R)"));
  QMenu* card = menuBar()->addMenu(u8("Cardel(&C)"));
  addCommand(card, ID_CARD_DRIVE, u8("Cardelドライブの指定(&D)..."));
  card->addSeparator();
  addCommand(card, ID_DELETE_ALL_MAP, u8("地図データをすべて削除(&M)..."));
  addCommand(card, ID_DELETE_ALL_SEARCH, u8("検索データをすべて削除(&S)..."));
  QMenu* help = menuBar()->addMenu(u8("ヘルプ(&H)"));
  addCommand(help, ID_HELP, u8("Orliqueの使い方(&H)\tF1"))->setShortcut(QKeySequence(Qt::Key_F1));
  addCommand(help, ID_WELCOME, u8("Lumara 専用マップについて(&M)..."));
  help->addSeparator();
  addCommand(help, ID_APP_ABOUT, u8("Orlique のバージョン情報(&A)..."));

  connect(action(ID_SELECT_MAP), &QAction::triggered, this, [this] { app_.OnSelectMap(); });
  connect(action(ID_APP_EXIT), &QAction::triggered, this, &QWidget::close);
  connect(action(ID_ZOOM_MODE), &QAction::triggered, this, [this] { toggleZoomMode(); });
  connect(action(ID_HELP), &QAction::triggered, this, [this] { app_.WinHelp(); });
  connect(action(ID_WELCOME), &QAction::triggered, this, [this] { app_.OnWelcomeDialog(); });
  connect(action(ID_APP_ABOUT), &QAction::triggered, this, [this] { app_.OnAppAbout(); });
  connect(action(ID_DELETE_ALL_MAP), &QAction::triggered, this, [this] { libraries_.deleteAllMapData(); });
  connect(action(ID_DELETE_ALL_SEARCH), &QAction::triggered, this, [this] { libraries_.deleteAllSearchData(); });
  connect(action(ID_CARD_DRIVE), &QAction::triggered, this, [this] { libraries_.showDriveDialog(); });
  connect(action(ID_ZOOM_IN), &QAction::triggered, this, [this] { zoomStep(ID_ZOOM_IN); });
  connect(action(ID_ZOOM_OUT), &QAction::triggered, this, [this] { zoomStep(ID_ZOOM_OUT); });
  connect(action(ID_SEARCH_PAGE), &QAction::triggered, this, [this] { libraries_.selectPaletteTab(1); });
  connect(action(ID_INFO_PAGE), &QAction::triggered, this, [this] { libraries_.selectPaletteTab(2); });
  for (QMenu* menu : {file, view, card, help})
    connect(menu, &QMenu::aboutToShow, this, [this] { updateCommands(); });
  updateCommands();
}

MainFrame::~MainFrame() = default;

QAction* MainFrame::addCommand(QMenu* menu, int command, const QString& text) {
  QAction* a = menu->addAction(text);
  a->setProperty("ctrlId", command);
  a->setData(command);
  actions_[command] = a;
  return a;
}

QAction* MainFrame::action(int command) const {
  const auto it = actions_.find(command);
  return it == actions_.end() ? nullptr : it->second;
}

MapFrame* MainFrame::activeMapFrame() const { return app_.mapTemplate().frame(); }

DocumentView* MainFrame::activeView() const {
  MapFrame* frame = activeMapFrame();
  return frame ? frame->view() : nullptr;
}

void MainFrame::updateCommands() {
  MapFrame* frame = activeMapFrame();
  const bool mapMode = mapRangeMode();
  action(ID_ZOOM_MODE)->setEnabled(mapMode);
  action(ID_ZOOM_MODE)->setChecked(frame && zoomMode_);
  for (int command : {int(ID_SEARCH_PAGE), int(ID_INFO_PAGE), ID_ZOOM_IN, ID_ZOOM_OUT})
    action(command)->setEnabled(mapMode);
  action(ID_WELCOME)->setVisible(app_.welcomeMenuShown());
}

void MainFrame::updateTitle() {
  MapDocImpl* document = app_.mapTemplate().GetDocument(0);
  const QString program = appString(IDS_APP_TITLE);
  setWindowTitle(document ? document->title() + " - " + program : program);
  updateCommands();
}

bool MainFrame::mapRangeMode() const {
  const MapFrame* frame = activeMapFrame();
  return frame && frame->GetExportMode() == 0;
}

void MainFrame::zoomStep(int command) {
  // A key may come before the menu's state caught up with a mode change.
  if (!mapRangeMode()) return;
  if (DocumentView* view = activeView()) platform::ui::sendMessage(view->widget(), WM_COMMAND, WPARAM(command));
}

void MainFrame::toggleZoomMode() {
  const bool on = !zoomMode_;
  // Releasing the menu entry while Shift is held would switch straight back.
  if (!on && (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier)) {
    updateCommands();
    return;
  }
  zoomMode_ = on;
  if (activeMapFrame()) libraries_.setSelectMode(on ? 3 : 2);
  updateCommands();
}

bool MainFrame::event(QEvent* event) {
  // The window's place is kept where it comes to rest.
  if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
      event->type() == QEvent::WindowStateChange)
    keepSoon();
  // Before a key becomes a shortcut, the focus widget and then its parents up to this window are
  // asked whether they want it; what no widget on the way took arrives here.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown) &&
        usesPageKeys(QApplication::focusWidget())) {
      event->accept();
      return true;
    }
  }
  return MessageTarget::event(event);
}

platform::ui::LRESULT MainFrame::handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                               platform::ui::LPARAM lParam) {
  using namespace platform::ui;
  switch (message) {
    case UM_REFRESH_MAP:
      if (DocumentView* view = activeView()) view->RefreshMap();
      return 0;
    case WM_DEVICECHANGE: {
      const platform::DeviceNotice notice = platform::deviceNoticeFromMessage(wParam, lParam);
      if ((notice.event == platform::DBT_DEVICEARRIVAL ||
           notice.event == platform::DBT_DEVICEREMOVECOMPLETE) &&
          notice.deviceType == platform::DBT_DEVTYP_VOLUME)
        postMessage(this, UM_DEVICE_CHANGED, wParam, lParam);
      return 1;
    }
    case UM_DEVICE_CHANGED:
      libraries_.volumeDeviceChange(wParam, lParam);
      libraries_.exportDeviceChange();
      return 1;
    case UM_SHOW_POSITION:
      if (lParam) statusBar_->showPosition(*reinterpret_cast<const MapCoord*>(lParam));
      return 0;
    case UM_CLEAR_POSITION:
      statusBar_->clearPosition();
      return 0;
    case UM_SEARCH_ADDRESS_TEXT:
      if (lParam) searchAddressText(*reinterpret_cast<const std::string*>(lParam));
      return 0;
    case UM_SEARCH_LOCATION:
      showSearchPlace(static_cast<std::int32_t>(wParam));
      return 0;
    case UM_WRITE_COMPLETED:
      messageBox(this, appString(IDS_WRITE_COMPLETED), appString(IDS_WRITE_COMPLETED_CAPTION),
                 MB_OK | MB_ICONINFORMATION);
      return 0;
    case UM_CARD_READ_BUSY:
      if (wParam == 1) {
        cardBusyTimer_.start(kCardBusyDelayMs, this);
      } else if (cardBusyTimer_.isActive()) {
        cardBusyTimer_.stop();
      } else {
        libraries_.hideWaitDialog();
      }
      return 0;
    case UM_CARD_WRITE_PROTECTED:
      messageBox(this, appString(IDS_CARD_WRITE_PROTECTED), appString(IDS_CARD_WRITE_PROTECTED_CAPTION),
                 MB_OK | MB_ICONEXCLAMATION);
      return 0;
    case UM_CARD_WRITE_FAILED:
      messageBox(this, appString(IDS_CARD_WRITE_FAILED), appString(IDS_CARD_WRITE_FAILED_CAPTION),
                 MB_OK | MB_ICONEXCLAMATION);
      return 0;
    case UM_CARD_REMOVED:
      // A deletion cut off is no write: the message names the command to run again.
      if (wParam == convoya::kRemovedDuringMapDeletion || wParam == convoya::kRemovedDuringSearchDeletion) {
        messageBox(this,
                   appString(wParam == convoya::kRemovedDuringMapDeletion ? IDS_CARD_REMOVED_DELETING_MAPS
                                                                          : IDS_CARD_REMOVED_DELETING_SEARCH),
                   appString(IDS_CARD_DELETE_FAILED_CAPTION), MB_OK | MB_ICONEXCLAMATION);
      } else if (wParam == convoya::kCardChangedBeforeDeletion) {
        messageBox(this, appString(IDS_CARD_CHANGED_BEFORE_DELETING), appString(IDS_CARD_DELETE_FAILED_CAPTION),
                   MB_OK | MB_ICONEXCLAMATION);
      } else if (wParam == convoya::kCardChangedBeforeReservation) {
        messageBox(this, appString(IDS_CARD_CHANGED_BEFORE_RESERVING),
                   appString(IDS_CARD_RESERVE_FAILED_CAPTION), MB_OK | MB_ICONEXCLAMATION);
      } else if (wParam == convoya::kReservationsReleasedForAnotherCard ||
                 wParam == convoya::kReservationsReleasedForAnotherDrive) {
        messageBox(this,
                   appString(wParam == convoya::kReservationsReleasedForAnotherCard
                                 ? IDS_RESERVATIONS_RELEASED_FOR_ANOTHER_CARD
                                 : IDS_RESERVATIONS_RELEASED_FOR_ANOTHER_DRIVE),
                   appString(IDS_CARD_RESERVE_FAILED_CAPTION), MB_OK | MB_ICONEXCLAMATION);
      } else {
        messageBox(this, appString(IDS_CARD_REMOVED), appString(IDS_CARD_WRITE_FAILED_CAPTION),
                   MB_OK | MB_ICONEXCLAMATION);
      }
      return 0;
    case UM_START_POSITION_NOT_WRITTEN:
      messageBox(this, appString(IDS_START_POSITION_NOT_WRITTEN), appString(IDS_CARD_WRITE_FAILED_CAPTION),
                 MB_OK | MB_ICONEXCLAMATION);
      return 0;
    case WM_CLOSE:
      // Posted by the libraries to end the program (a disc read error): the user's close.
      close();
      return 0;
    default:
      return 0;
  }
}

void MainFrame::searchAddressText(const std::string& address) {
  searchPlaces_ = libraries_.findAddressPlaces(address);
  libraries_.showAddressPlaces(searchPlaces_);
}

void MainFrame::showSearchPlace(std::int32_t value) {
  if (value < 0 || static_cast<std::size_t>(value) >= searchPlaces_.size()) {
    if (value == -1) searchPlaces_.clear();
    return;
  }
  const TSLocation& place = searchPlaces_[static_cast<std::size_t>(value)];
  SearchPresenter(this).showPosition(MapCoord{place.x, place.y});
}

void MainFrame::timerEvent(QTimerEvent* event) {
  if (event->timerId() == cardBusyTimer_.timerId()) {
    cardBusyTimer_.stop();
    libraries_.showWaitDialog(kCardReadWait);
    return;
  }
  if (event->timerId() == keepTimer_.timerId()) {
    keepTimer_.stop();
    keepWhatChanged();
    return;
  }
  QMainWindow::timerEvent(event);
}

platform::ui::LRESULT MainFrame::onPowerBroadcast(platform::ui::WPARAM event) {
  if (event == PBT_APMQUERYSUSPEND && libraries_.isExporting()) return BROADCAST_QUERY_DENY;
  return 1;
}

void MainFrame::onSessionChange(platform::ui::WPARAM event) {
  if (event == WTS_SESSION_LOCK) {
    libraries_.cancelExport();
  } else if (event == WTS_SESSION_UNLOCK && !libraries_.isExporting()) {
    platform::ui::postMessage(this, UM_REFRESH_MAP);
  }
}

void MainFrame::closeEvent(QCloseEvent* event) {
  // Closed while the program still starts (a first read of the card that does not come back): the
  // program ends as at a termination signal, and the window closes once the start is over, as it
  // would come back with the rest of the start.
  if (!app_.started()) {
    event->ignore();
    app_.endDuringTheStart();
    return;
  }
  libraries_.cancelExport();
  // Kept first: closing the map waits for its drawing, which a card that no longer answers may
  // hold until the program's end is cut short.
  saveSettings();
  app_.endBegins();
  if (MapDocImpl* document = app_.mapTemplate().GetDocument(0)) document->SaveModified();
  app_.mapTemplate().CloseAllDocuments();
  event->accept();
}

void MainFrame::saveSettings(bool placed) {
  MapDocImpl* document = app_.mapTemplate().GetDocument(0);
  const TerravaMapID* open[1] = {document ? document->GetMapID() : nullptr};
  // Before the start has opened its map, no map open says nothing of the one to open next.
  if (document || placed) PreferenceManager::soleInstance.SaveRestoreMaps(document ? 1 : 0, open);
  if (placed) {
    const WindowPlacement where = placement();
    PreferenceManager::soleInstance.SaveAppWindow(&where);
  }
  libraries_.saveCardDrive();
}

void MainFrame::keepSoon() {
  if (app_.keepsAsItChanges()) keepTimer_.start(kSettleMs, this);
}

void MainFrame::keepWhatChanged() {
  // Once the end has begun, it keeps what there is; a map closing on the way is no change.
  if (!app_.keepsAsItChanges()) return;
  saveSettings();
  if (MapDocImpl* document = app_.mapTemplate().GetDocument(0)) document->SaveModified();
}

WindowPlacement MainFrame::placement() const {
  WindowPlacement p;
  p.showCmd = isMinimized() ? SW_SHOWMINIMIZED : isMaximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
  p.normal = {normal.left(), normal.top(), normal.right() + 1, normal.bottom() + 1};
  return p;
}

void MainFrame::applyPlacement(const WindowPlacement& p) {
  // The exclusive edges in 64 bits: no edge of the record can overflow the size.
  auto extent = [](std::int32_t from, std::int32_t to) {
    return int(std::clamp<std::int64_t>(std::int64_t(to) - from, 0, QWIDGETSIZE_MAX));
  };
  setGeometry(QRect(p.normal.left, p.normal.top, extent(p.normal.left, p.normal.right),
                    extent(p.normal.top, p.normal.bottom)));
}

}  // namespace orlique
