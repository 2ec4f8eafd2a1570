#pragma once
// The open map: opening the volume hands the map handle to drawing, categories, search and the
// selection manager in turn; closing releases them in reverse, with drawing ended before the
// selection manager lets its converter go (a drawing thread may still be reading card tiles
// through it).

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "orlique/map_doc.h"
#include "preference/map_window.h"
#include "terrava/map_info.h"

namespace orlique {

class DocumentView;
class LibraryServices;
class OrliqueApp;

// The view state a map starts with when none is stored for it.
MapWindow defaultMapWindow();

class MapDocImpl : public MapDoc {
 public:
  MapDocImpl(OrliqueApp& app, LibraryServices& libraries);
  ~MapDocImpl() override;

  // Takes the parked volume and opens it; false when nothing was pending or the volume could
  // not be opened (everything acquired is released again).
  bool OnOpenDocument();
  // Releases everything the open acquired.
  void DeleteContents();
  // Remembers the categories and the view of the map; true (nothing here is ever modified).
  bool SaveModified();
  // Saves the view state and closes the document.
  void WillCloseVolume();
  int GetDefaultMapInfo(MapWindow& view);

  CategoryList* GetCategoryList() override { return categoryList_; }
  int ShowTerravaCategory(std::uint8_t category) override;
  void SelectTerravaInfo(int n) override;
  PictoraInterface* GetPictoraInterface() override { return drawing_; }
  std::int16_t GetTerravaHandle() override { return mapHandle_; }
  const std::string& GetCopyrightString() override { return copyright_; }
  const TerravaMapID* GetMapID() override { return &mapID_; }

  const QString& title() const { return title_; }
  std::int16_t kind() const { return kind_; }
  std::uint16_t volumeId() const { return volumeId_; }
  const char* mapPath() const { return mapPath_; }
  const char* infoPath() const { return infoPath_; }

  LibraryServices& libraries() const { return libraries_; }
  OrliqueApp& app() const { return app_; }
  void addView(DocumentView* view) { views_.push_back(view); }
  void removeView(DocumentView* view);
  DocumentView* firstView() const { return views_.empty() ? nullptr : views_.front(); }

 private:
  OrliqueApp& app_;
  LibraryServices& libraries_;
  std::int16_t kind_ = 0;
  std::uint16_t volumeId_ = 0;
  char* mapPath_ = nullptr;
  char* infoPath_ = nullptr;
  std::int16_t mapHandle_ = -1;
  std::int16_t infoHandle_ = -1;
  TerravaMapInfo* mapInfo_ = nullptr;
  std::string copyright_;
  TerravaMapID mapID_{};
  PictoraInterface* drawing_ = nullptr;
  CategoryList* categoryList_ = nullptr;
  QString title_;
  std::vector<DocumentView*> views_;
};

}  // namespace orlique
