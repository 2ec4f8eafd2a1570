/*
 * Holds the process's single manager and its setup: Initialize takes over the prompter and marks
 * the manager ready.
 */
#include "volume_manager_impl.h"

namespace discora {

namespace {
VolumeManagerImpl theManager;
}  // namespace

VolumeManagerImpl& soleManager() { return theManager; }

VolumeManagerImpl::VolumeManagerImpl() = default;

VolumeManagerImpl::~VolumeManagerImpl() { packList_.RemoveAll(); }

void VolumeManagerImpl::Initialize(Orlique* app, std::unique_ptr<VolumePrompter> prompter) {
  app_ = app;
  prompter_ = std::move(prompter);
  kind_ = kVolumeNone;
  initialized_ = true;
}

void VolumeManagerImpl::Terminate() { knownDiscs_.clear(); }

}  // namespace discora

// theManager is defined earlier in the same source file, so it is constructed before this
// reference is bound.
VolumeManager& VolumeManager::SoleInstance = discora::soleManager();
