// The volume manager's questions and notices as the program's dialogs and message boxes.
#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <cstdio>

#include "dialogs/disc_dialogs.h"
#include "dialogs/volume_select_dialog.h"
#include "discora/volume_prompter.h"
#include "manager/volume_manager_impl.h"
#include "orlique/app_services.h"
#include "platform/ui/message_box.h"
#include "platform/ui/messages.h"

namespace discora {

namespace {

// Puts each question as a modal dialog on the stack of the method that asks. While the volume
// choice or the ejected-disc dialog runs, its address is kept in a member, so calls that arrive
// during its event loop can refresh or end it.
class DialogPrompter final : public VolumePrompter {
 public:
  explicit DialogPrompter(QWidget* mainWindow) : mainWindow_(mainWindow) {}

  void notify(const std::string& utf8Text, NoticeIcon icon) override {
    // Without a widget application (a command-line use of the library) there is no box to show.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
      std::fprintf(stderr, "%s\n", utf8Text.c_str());
      return;
    }
    const unsigned flags =
        platform::ui::MB_OK | (icon == NoticeIcon::Exclamation ? platform::ui::MB_ICONEXCLAMATION : 0u);
    platform::ui::appMessageBox(QString::fromUtf8(utf8Text), flags);
  }

  // The result codes are reversed from the usual: IDCANCEL means a disc arrived. On false,
  // discCode is left as it was.
  bool askForMapDisc(std::uint16_t& discCode) override {
    MapDiscMissingDialog dialog(mainWindow_);
    if (platform::ui::runModal(dialog) != platform::ui::IDCANCEL) return false;
    discCode = dialog.foundDiscCode();
    return true;
  }

  std::optional<VolumeChoice> chooseVolume() override {
    VolumeSelectDialog dialog(soleManager());
    choice_ = &dialog;
    const int result = platform::ui::runModal(dialog);
    // Cleared as soon as the dialog ends, before it goes out of scope, so that no later refresh or
    // end call reaches a destroyed object.
    choice_ = nullptr;
    if (result != platform::ui::IDOK) return std::nullopt;
    VolumeChoice chosen;
    unsigned short discCode = 0;
    // GetSelection writes the disc code only for a disc and the pack position only for a pack, so
    // the kind tells the caller which field counts.
    chosen.kind = dialog.GetSelection(&discCode, &chosen.packPosition);
    chosen.discCode = discCode;
    return chosen;
  }
  bool choosingVolume() const override { return choice_ != nullptr; }
  void refreshVolumeChoice() override {
    if (choice_) choice_->FillList();
  }
  void endVolumeChoice() override {
    // Makes the waiting chooseVolume return no choice, just as when the user cancels.
    if (choice_) choice_->done(platform::ui::IDCANCEL);
  }

  bool waitForEjectedDisc() override {
    DiscEjectedDialog dialog(mainWindow_);
    ejected_ = &dialog;
    const int result = platform::ui::runModal(dialog);
    ejected_ = nullptr;
    // True means that the user closed the map; IDCANCEL, also sent by endEjectedDisc, gives false.
    return result == platform::ui::IDOK;
  }
  void endEjectedDisc() override {
    if (ejected_) ejected_->done(platform::ui::IDCANCEL);
  }

  void showReadError(ReadErrorKind kind) override { showReadErrorDialog(kind, mainWindow_); }

  void endProgramAfterReadError(short mapHandle) override {
    // Without a main window the application object carries the queued call, so the volume is still
    // told of the close.
    QObject* context = mainWindow_ ? static_cast<QObject*>(mainWindow_.data()) : QCoreApplication::instance();
    if (context) {
      // Queued so that the close runs from the event loop after the failing read has unwound. The
      // handle is captured by value because this method has returned by then.
      QMetaObject::invokeMethod(
          context, [mapHandle] { Orlique::WillCloseVolume(mapHandle); }, Qt::QueuedConnection);
    }
    // If the message cannot be posted, the window's own close is queued instead.
    if (mainWindow_ && !platform::ui::postMessage(mainWindow_, platform::ui::WM_CLOSE)) {
      QMetaObject::invokeMethod(mainWindow_.data(), &QWidget::close, Qt::QueuedConnection);
    }
  }

 private:
  // Becomes null when the window is destroyed, which is what the checks before its use rely on.
  QPointer<QWidget> mainWindow_;
  VolumeSelectDialog* choice_ = nullptr;
  DiscEjectedDialog* ejected_ = nullptr;
};

}  // namespace

std::unique_ptr<VolumePrompter> makeDialogPrompter(QWidget* mainWindow) {
  return std::make_unique<DialogPrompter>(mainWindow);
}

}  // namespace discora
