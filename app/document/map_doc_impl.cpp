#include "map_doc_impl.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <exception>

#include "../application/library_services.h"
#include "../application/orlique_app.h"
#include "document_view.h"
#include "map_doc_template.h"
#include "map_title.h"
#include "pictora/exceptions.h"
#include "pictora/pictora_interface.h"
#include "preference/preference.h"
#include "search/terrava_srch_exception.h"
#include "terrava/disc_detection.h"

namespace orlique {
namespace {

// A disc without the search indexes that the search engine and its export need.
constexpr std::uint32_t kNoSearchIndexes = 1008;

void reportOpenFailure(const char* step, const char* what) {
  std::fprintf(stderr, "Orlique: the map could not be opened (%s): %s\n", step, what);
}

}  // namespace

MapWindow defaultMapWindow() {
  MapWindow view;
  view.drawnRect = {0x63646B96, 0x195EF76F, 0, 0};  // Tokyo Station
  view.scale = 38.64;
  view.reserved = 0.0;
  view.marker = 0;
  view.rotation = 0.0;
  view.tilt = std::bit_cast<double>(std::uint64_t(0x3FF921FB54442D28));
  view.viewMode = 1;
  view.flag = 1;
  return view;
}

MapDocImpl::MapDocImpl(OrliqueApp& app, LibraryServices& libraries) : app_(app), libraries_(libraries) {}

MapDocImpl::~MapDocImpl() { DeleteContents(); }

void MapDocImpl::removeView(DocumentView* view) {
  views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

bool MapDocImpl::OnOpenDocument() {
  DeleteContents();
  if (!app_.GetMapVolume(&kind_, &volumeId_, &mapPath_, &infoPath_)) return false;
  try {
    if (!libraries_.openVolume(kind_, volumeId_, mapPath_, infoPath_, &mapHandle_, &infoHandle_)) {
      mapHandle_ = infoHandle_ = -1;
      return false;
    }
  } catch (const std::exception& e) {
    reportOpenFailure("volume", e.what());
    mapHandle_ = infoHandle_ = -1;
    return false;
  } catch (...) {
    mapHandle_ = infoHandle_ = -1;
    return false;
  }

  // From here on a failure closes what is open through DeleteContents, which the caller runs
  // when the document goes.
  try {
    mapInfo_ = terrava_getMapInfo(mapHandle_);
    copyright_ = copyrightNotice(*mapInfo_);
    drawing_ = libraries_.createDrawing(mapHandle_);
    categoryList_ = libraries_.createCategoryList(drawing_->GetLayerTable());
    try {
      libraries_.openSearch(mapHandle_, infoHandle_);
    } catch (const TerravaSrchException& e) {
      if (e.code != kNoSearchIndexes) return false;
    }
    libraries_.openSelection(mapHandle_);
    libraries_.setSelectionView(firstView());
    std::memcpy(mapID_.bytes, mapInfo_, sizeof mapID_.bytes);
    PreferenceManager::soleInstance.LoadCategoryFlags(&mapID_, categoryList_);
    int choice = 0, unused1 = 0, unused2 = 0;
    const int flags = PreferenceManager::soleInstance.GetInfoPreference(&choice, &unused1, &unused2);
    int n = choice == 0 ? 1 : choice == 1 ? 2 : 0;
    if ((flags & 8) == 0) n = 0;
    SelectTerravaInfo(n);
    title_ = QString::fromStdString(mapDocumentTitle(*mapInfo_, terrava_isLumaraExclusive(mapHandle_) == 1));
  } catch (const std::exception& e) {
    reportOpenFailure("map", e.what());
    return false;
  } catch (const PictoraException& e) {
    reportOpenFailure("drawing", std::to_string(unsigned(e.code)).c_str());
    return false;
  } catch (...) {
    reportOpenFailure("map", "unexpected failure");
    return false;
  }
  PreferenceManager::soleInstance.SetMapDoc(this);
  return true;
}

void MapDocImpl::DeleteContents() {
  if (mapHandle_ != -1) {
    try {
      libraries_.closeSearch(mapHandle_, infoHandle_);
    } catch (...) {
      // A failing search close must not keep the map open.
    }
  }
  if (categoryList_) {
    libraries_.destroyCategoryList(categoryList_);
    categoryList_ = nullptr;
  }
  // Drawing ends (its threads joined) before the selection manager destroys the converter that
  // a drawing thread may be reading card tiles through.
  if (drawing_) {
    libraries_.destroyDrawing(drawing_);
    drawing_ = nullptr;
  }
  if (mapHandle_ != -1) libraries_.closeSelection();
  if (mapHandle_ != -1) {
    libraries_.closeVolume(kind_, mapHandle_, infoHandle_);
    mapHandle_ = infoHandle_ = -1;
  }
  mapInfo_ = nullptr;
  delete[] mapPath_;
  delete[] infoPath_;
  mapPath_ = infoPath_ = nullptr;
  PreferenceManager::soleInstance.SetMapDoc(nullptr);
}

bool MapDocImpl::SaveModified() {
  if (mapHandle_ == -1) return true;
  PreferenceManager::soleInstance.SaveCategoryFlags(&mapID_, categoryList_);
  if (DocumentView* view = firstView()) {
    MapWindow record = defaultMapWindow();
    view->GetMapInfo(record);
    PreferenceManager::soleInstance.SaveMapWindow(&mapID_, 0, nullptr, &record);
  }
  return true;
}

void MapDocImpl::WillCloseVolume() {
  if (SaveModified()) app_.mapTemplate().closeDocument(this);
}

int MapDocImpl::GetDefaultMapInfo(MapWindow& view) {
  view = defaultMapWindow();
  view.drawnRect.centerX = view.drawnRect.centerY = 0;
  view.scale = 0.0;
  std::int16_t value = 0;
  std::uint8_t block[44];
  const int loaded = PreferenceManager::soleInstance.LoadMapWindow(&mapID_, &value, block, &view);
  // A stored value without a view (marker -1) leaves the first pass's empty centre and scale,
  // which no view can show: the map then starts where a map seen for the first time starts.
  if (loaded < 0 || !(view.scale > 0.0)) view = defaultMapWindow();
  return 1;
}

int MapDocImpl::ShowTerravaCategory(std::uint8_t category) {
  return drawing_ ? drawing_->SetLayerVisible(category, 1, 0) : 0;
}

void MapDocImpl::SelectTerravaInfo(int n) {
  if (!drawing_) return;
  const int a = n == 0 ? 0 : 1;
  const int b = n == 1 ? 1 : 0;
  drawing_->SetLayersVisible(drawing_->GetLayerTable(), a, b, 0);
}

}  // namespace orlique
