#include "volume_manager_impl.h"

#include "../dialogs/disc_dialogs.h"
#include "../dialogs/volume_select_dialog.h"

namespace discora {

namespace {
VolumeManagerImpl theManager;
}  // namespace

VolumeManagerImpl& soleManager() { return theManager; }

VolumeManagerImpl::VolumeManagerImpl() = default;

VolumeManagerImpl::~VolumeManagerImpl() {
  delete selectDialog_;
  packList_.RemoveAll();
}

void VolumeManagerImpl::Initialize(Orlique* app, QWidget* mainWindow) {
  app_ = app;
  mainWindow_ = mainWindow;
  kind_ = kVolumeNone;
  initialized_ = true;
}

void VolumeManagerImpl::Terminate() { knownDiscs_.clear(); }

}  // namespace discora

VolumeManager& VolumeManager::SoleInstance = discora::soleManager();
