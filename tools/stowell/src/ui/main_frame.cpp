/*
 * Builds the main window around the form and wires it to the association table, the drive finder
 * and the prompter, which it holds or uses by reference. Questions raised on a worker thread are
 * passed to the window's thread, while menu commands run there directly. Closing the window first
 * tells the form's work to end, then begins the process's end with the form's exit code, and only
 * then lets Qt close the window.
 */
#include "main_frame.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

#include "assoc_dialogs.h"
#include "platform/threads_left_behind.h"
#include "platform/ui/message_box.h"
#include "platform/ui/template_dialog.h"
#include "window_thread.h"

namespace stowell::ui {

namespace pui = platform::ui;

CMainFrame::CMainFrame(CAssocTable& table, CardDriveFinder& drives, QtPrompter& prompter,
                       std::vector<std::string> commandLine)
    : table_(table), drives_(drives) {
  setWindowTitle(QStringLiteral("Stowell"));
  setMinimumSize(550, 500);
  // Set before the form is made, so that boxes the form's work brings up have this window as their
  // parent.
  prompter.setParent(this);
  // Asked while an add works on the card, from its thread: shown on the window's thread.
  table_.setRegistrationPrompt([prompt = newEntryPrompt(drives_, this)](const std::string& creatorId,
                                                                        const std::string& presetFolder,
                                                                        const std::string& currentFile) {
    // The answer lives on the asking thread's stack and is read right after the call, so the call
    // has to last until the dialog has closed. It stays empty if the prompt gives no registration.
    std::optional<Registration> answer;
    onTheWindowThread([&] { answer = prompt(creatorId, presetFolder, currentFile); });
    return answer;
  });
  view_ = new CStowellView(table, drives, prompter, std::move(commandLine), this);
  setCentralWidget(view_);
  view_->setStatusSink([this](const QString& text) { statusBar()->showMessage(text); });
  // The zero timer puts the close off until control is back in the event loop, so the window does
  // not close inside the form's own call.
  view_->setCloseRequest([this] { QTimer::singleShot(0, this, &QWidget::close); });

  QMenu* file = menuBar()->addMenu(QStringLiteral("ﾌｧｲﾙ(&F)"));
  // The finder is told to choose again before the refresh is requested, so that the refresh works
  // with the new choice.
  file->addAction(QStringLiteral("  ドライブの選択(&D)"), this, [this] {
    drives_.ChooseDriveAgain();
    view_->requestRefresh();
  });
  file->addAction(QStringLiteral("  ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)"), this, &QWidget::close);
  QMenu* edit = menuBar()->addMenu(QStringLiteral("編集(&E)"));
  edit->addAction(QStringLiteral("  設定(&P)"), this, [this] {
    CAssocListDlg dialog(table_, drives_, this);
    pui::runModal(dialog);
  });
  QMenu* show = menuBar()->addMenu(QStringLiteral("表示(&V)"));
  QAction* bar = show->addAction(QStringLiteral("  ｽﾃｰﾀｽ ﾊﾞｰ(&S)"));
  bar->setCheckable(true);
  bar->setChecked(true);
  // Connected after setChecked(true), so the initial tick does not fire the handler; from then on
  // the tick and the bar's visibility change together.
  connect(bar, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
  QMenu* help = menuBar()->addMenu(QStringLiteral("ﾍﾙﾌﾟ(&H)"));
  help->addAction(QStringLiteral("  Stowell のﾊﾞｰｼﾞｮﾝ情報(&A)..."), this, [this] { showAbout(); });
  statusBar()->showMessage(QString());
  resize(600, 500);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Whatever runs (an add, an install's copy or its last sync on a card that does not answer), the
  // close is taken at once: the program never waits for the card to end.
  endBegins();
  QMainWindow::closeEvent(event);
}

void CMainFrame::endBegins() {
  // The work is told to stop before the process's end begins, and the exit code is read after
  // that.
  view_->endTheWork();
  platform::endBegins(view_->commandLineExitCode(), {});
}

void CMainFrame::showAbout() {
  // The dialog needs no class of its own: the template describes all of it, and its controls are
  // filled in below before the dialog is built from it.
  pui::DialogTemplate t{100,
                        QStringLiteral("Stowell のﾊﾞｰｼﾞｮﾝ情報"),
                        QStringLiteral("MS UI Gothic"),
                        9,
                        QSize(180, 55),
                        pui::kSystemMenu,
                        {}};
  t.controls = {
      {pui::ControlKind::Icon, pui::IDC_STATIC, {}, QRect(11, 17, 20, 20), 0, pui::IDI_ASTERISK},
      {pui::ControlKind::Text, pui::IDC_STATIC, QStringLiteral("Stowell Version 1.1"), QRect(40, 10, 119, 8)},
      {pui::ControlKind::DefPushButton, pui::IDOK, QStringLiteral("OK"), QRect(123, 34, 50, 14),
       pui::kTabStop},
  };
  pui::TemplateDialog about(t, this);
  pui::runModal(about);
}

}  // namespace stowell::ui
