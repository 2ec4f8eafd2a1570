#include "library_services.h"

#include "convoya/data_export_manager.h"
#include "discora/volume_manager.h"
#include "pictora/pictora_interface.h"
#include "preference/preference.h"

namespace orlique {

void LibraryServices::initializePreferences() { PreferenceManager::soleInstance.Initialize(nullptr); }
void LibraryServices::initializeExport() { DataExportManager::GetSoleInstance().Initialize(); }
// The search library's disc search engine and postal database engine have no sole instances yet.
void LibraryServices::startupSearch() {}
void LibraryServices::initializeVolumes(QWidget* mainWindow) {
  VolumeManager::SoleInstance.Initialize(nullptr, mainWindow);
}
// The overlay object manager comes with the map windows' overlays.
void LibraryServices::initializeMapObjects() {}

void LibraryServices::shutdownSearch() {}
void LibraryServices::finalizePostalSearch() {}
void LibraryServices::terminateVolumes() { VolumeManager::SoleInstance.Terminate(); }
void LibraryServices::terminatePreferences() { PreferenceManager::soleInstance.Terminate(); }
void LibraryServices::terminateExport() { DataExportManager::GetSoleInstance().Terminate(); }

bool LibraryServices::openVolume(std::int16_t kind, std::uint16_t discCode, char* mapPath, char* infoPath,
                                 std::int16_t* mapHandle, std::int16_t* infoHandle) {
  return VolumeManager::SoleInstance.OpenVolume(kind, discCode, mapPath, infoPath, mapHandle, infoHandle);
}

PictoraInterface* LibraryServices::createDrawing(std::int16_t mapHandle) {
  return PictoraInterface::Create(mapHandle);
}

CategoryList* LibraryServices::createCategoryList(pictora::CategoryTable* table) {
  CategoryList* list = CategoryList::Create();
  list->Attach(table);
  return list;
}

// The search library's per-map engine and its search data export are not built yet.
void LibraryServices::openSearch(std::int16_t, std::int16_t) {}
// The selection manager (which creates the converter on its own stream) is not built yet.
void LibraryServices::openSelection(std::int16_t) {}
void LibraryServices::setSelectionView(DocumentView*) {}
void LibraryServices::closeSearch(std::int16_t, std::int16_t) {}
void LibraryServices::destroyCategoryList(CategoryList* list) { list->Destroy(); }
void LibraryServices::destroyDrawing(PictoraInterface* drawing) { drawing->Destroy(); }
void LibraryServices::closeSelection() {}
void LibraryServices::closeVolume(std::int16_t kind, std::int16_t mapHandle, std::int16_t infoHandle) {
  VolumeManager::SoleInstance.CloseVolume(kind, mapHandle, infoHandle);
}

void LibraryServices::volumeDeviceChange(platform::ui::WPARAM event, platform::ui::LPARAM data) {
  VolumeManager::SoleInstance.OnDeviceChange(event, data);
}
void LibraryServices::exportDeviceChange() { DataExportManager::GetSoleInstance().NotifyDeviceChange(); }
bool LibraryServices::createExportBar(QWidget* dock) {
  return DataExportManager::GetSoleInstance().CreateExportBar(dock) != 0;
}
void LibraryServices::destroyExportBar() { DataExportManager::GetSoleInstance().DestroyExportBar(); }
void LibraryServices::cancelExport() { DataExportManager::GetSoleInstance().CancelExport(); }
bool LibraryServices::isExporting() { return DataExportManager::GetSoleInstance().IsExporting(); }
void LibraryServices::showWaitDialog(int kind) { DataExportManager::GetSoleInstance().ShowWaitDialog(kind); }
void LibraryServices::hideWaitDialog() { DataExportManager::GetSoleInstance().HideWaitDialog(); }
void LibraryServices::setSelectMode(int) {}

}  // namespace orlique
