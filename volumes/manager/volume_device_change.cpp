// Following discs as they arrive and leave.
#include <algorithm>

#include "../messages/ignored_errors.h"
#include "disc_detection.h"
#include "orlique/app_services.h"
#include "platform/device_watcher.h"
#include "terrava/terrava_exception.h"
#include "volume_manager_impl.h"

namespace discora {

void VolumeManagerImpl::refreshVolumeChoice() {
  if (prompter_ && prompter_->choosingVolume()) prompter_->refreshVolumeChoice();
}

void VolumeManagerImpl::endEjectedDisc() {
  // The notice goes on being shown until its wait returns; notices that reach the manager
  // meanwhile (the dialog and the main window both forward each one) must not end it again.
  ejectedDiscEnding_ = true;
  prompter_->endEjectedDisc();
}

void VolumeManagerImpl::OnDeviceChange(std::uintptr_t event, std::intptr_t) {
  if (!initialized_) return;
  if (open_ && kind_ == kVolumeDataPack && !(prompter_ && prompter_->choosingVolume())) return;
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
    refreshVolumeChoice();
    Orlique::WillOpenVolume(first);
    return;
  }

  refreshVolumeChoice();
  if (!ejectedDiscShown_ || ejectedDiscEnding_) return;
  DiscList discs = detectDiscsOrNone();
  if (discs->count == 0) return;
  short handle = mapHandle_;
  if (openDiscCode_ >= 0 && listHasEntry(discs.get(), openDisc_)) {
    endEjectedDisc();
    Orlique::VolumeReverted(handle);
    return;
  }
  for (int i = 0; i < discs->count; ++i) {
    std::uint16_t code = discs->entries[i].discCode;
    if (std::find(knownDiscs_.begin(), knownDiscs_.end(), code) != knownDiscs_.end()) continue;
    discs.reset();
    endEjectedDisc();
    Orlique::WillCloseVolume(handle);
    Orlique::WillOpenVolume(code);
    return;
  }
}

void VolumeManagerImpl::onRemoval() {
  refreshVolumeChoice();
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
  if (!gone || ejectedDiscShown_) return;

  short handle = mapHandle_;
  Orlique::VolumeEjected(handle);
  if (!prompter_) return;
  ejectedDiscShown_ = true;
  ejectedDiscEnding_ = false;
  const bool closeMap = prompter_->waitForEjectedDisc();
  ejectedDiscShown_ = false;
  ejectedDiscEnding_ = false;
  if (closeMap) Orlique::WillCloseVolume(handle);
}

}  // namespace discora
