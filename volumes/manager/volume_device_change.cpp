// Following discs as they arrive and leave.
#include <algorithm>

#include "../dialogs/disc_dialogs.h"
#include "../dialogs/volume_select_dialog.h"
#include "../messages/ignored_errors.h"
#include "disc_detection.h"
#include "orlique/app_services.h"
#include "platform/device_watcher.h"
#include "terrava/terrava_exception.h"
#include "platform/ui/message_box.h"
#include "volume_manager_impl.h"

namespace discora {

void VolumeManagerImpl::refreshSelectDialog() {
  if (selectDialog_) selectDialog_->FillList();
}

void VolumeManagerImpl::endEjectDialog() {
  // The dialog goes on existing until its modal run returns; notices that reach the manager
  // meanwhile (the dialog and the main window both forward each one) must not end it again.
  ejectDialogEnding_ = true;
  ejectDialog_->done(platform::ui::IDCANCEL);
}

void VolumeManagerImpl::OnDeviceChange(platform::ui::WPARAM event, platform::ui::LPARAM) {
  if (!initialized_) return;
  if (open_ && kind_ == kVolumeDataPack && !selectDialog_) return;
  if (event == platform::DBT_DEVICEARRIVAL) {
    onArrival();
  } else if (event == platform::DBT_DEVICEREMOVECOMPLETE) {
    onRemoval();
  }
}

void VolumeManagerImpl::onArrival() {
  if (!open_) {
    DiscList discs = detectDiscsOrNone();
    if (discs->count == 0) return;
    std::uint16_t first = discs->entries[0].discCode;
    discs.reset();
    refreshSelectDialog();
    Orlique::WillOpenVolume(first);
    return;
  }

  refreshSelectDialog();
  if (!ejectDialog_ || ejectDialogEnding_) return;
  DiscList discs = detectDiscsOrNone();
  if (discs->count == 0) return;
  short handle = mapHandle_;
  if (openDiscCode_ >= 0 && listHasEntry(discs.get(), openDisc_)) {
    endEjectDialog();
    Orlique::VolumeReverted(handle);
    return;
  }
  for (int i = 0; i < discs->count; ++i) {
    std::uint16_t code = discs->entries[i].discCode;
    if (std::find(knownDiscs_.begin(), knownDiscs_.end(), code) != knownDiscs_.end()) continue;
    discs.reset();
    endEjectDialog();
    Orlique::WillCloseVolume(handle);
    Orlique::WillOpenVolume(code);
    return;
  }
}

void VolumeManagerImpl::onRemoval() {
  refreshSelectDialog();
  DiscList discs;
  try {
    discs = detectDiscs();
  } catch (const TerravaException&) {
    // Counts as no disc; the known discs stay as they were.
  } catch (const std::exception& error) {
    reportIgnoredError("disc detection after a removal", error);
  }
  bool gone = open_ && kind_ == kVolumeMapDisc && !listHasEntry(discs.get(), openDisc_);
  if (discs) {
    // The discs still in their drives are known before the dialog runs, so that while it runs
    // only a disc inserted after the removal counts as a new one.
    knownDiscs_.clear();
    for (int i = 0; i < discs->count; ++i) knownDiscs_.push_back(discs->entries[i].discCode);
  }
  discs.reset();
  if (!gone || ejectDialog_) return;

  short handle = mapHandle_;
  Orlique::VolumeEjected(handle);
  auto* dialog = new DiscEjectedDialog(mainWindow_);
  ejectDialog_ = dialog;
  ejectDialogEnding_ = false;
  int result = platform::ui::runModal(*dialog);
  if (result == platform::ui::IDOK) Orlique::WillCloseVolume(handle);
  ejectDialog_ = nullptr;
  ejectDialogEnding_ = false;
  delete dialog;
}

}  // namespace discora
