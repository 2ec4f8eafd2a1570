/*
 * Handles device messages for the two map disc dialogs and shows the read-error notices. Both
 * handlers answer 1 to WM_DEVICECHANGE and 0 to other messages, and act only when a volume
 * arrives. The ejected-disc dialog passes the arrival to the volume manager, which decides whether
 * to end it, while the missing-disc dialog looks for a disc itself.
 */
#include "disc_dialogs.h"

#include "../manager/disc_detection.h"
#include "discora/volume_manager.h"
#include "platform/device_watcher.h"
#include "platform/ui/message_box.h"
#include "volume_templates.h"

namespace discora {

namespace {

// Both parts are needed: other events, and arrivals of devices that are not volumes, are ignored.
bool isVolumeArrival(platform::ui::WPARAM wParam, platform::ui::LPARAM lParam) {
  platform::DeviceNotice notice = platform::deviceNoticeFromMessage(wParam, lParam);
  return notice.event == platform::DBT_DEVICEARRIVAL && notice.deviceType == platform::DBT_DEVTYP_VOLUME;
}

}  // namespace

DiscEjectedDialog::DiscEjectedDialog(QWidget* parent) : TemplateDialog(mapDiscEjectedTemplate(), parent) {}

platform::ui::LRESULT DiscEjectedDialog::handleMessage(platform::ui::UINT message,
                                                       platform::ui::WPARAM wParam,
                                                       platform::ui::LPARAM lParam) {
  if (message != platform::ui::WM_DEVICECHANGE) return 0;
  if (isVolumeArrival(wParam, lParam)) VolumeManager::SoleInstance.OnDeviceChange(wParam, lParam);
  return 1;
}

MapDiscMissingDialog::MapDiscMissingDialog(QWidget* parent)
    : TemplateDialog(mapDiscMissingTemplate(), parent) {}

platform::ui::LRESULT MapDiscMissingDialog::handleMessage(platform::ui::UINT message,
                                                          platform::ui::WPARAM wParam,
                                                          platform::ui::LPARAM lParam) {
  if (message != platform::ui::WM_DEVICECHANGE) return 0;
  if (isVolumeArrival(wParam, lParam) && isVisible()) {
    DiscList discs = detectDiscsOrNone();
    if (discs->count > 0) {
      // With several discs the first one is taken. The code is stored before done, because the
      // caller reads it once the modal loop ends.
      foundDiscCode_ = discs->entries[0].discCode;
      done(platform::ui::IDCANCEL);
    }
  }
  return 1;
}

void showReadErrorDialog(ReadErrorKind kind, QWidget* parent) {
  platform::ui::TemplateDialog dialog(
      kind == ReadErrorKind::Disc ? discReadErrorTemplate() : dataReadErrorTemplate(), parent);
  platform::ui::runModal(dialog);
}

}  // namespace discora
