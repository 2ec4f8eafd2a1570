#pragma once
// The open map document as the libraries see it (the category dialog, the search window): the
// program's document implements it, and Orlique::GetMapDoc hands it out while a map is open.

#include <cstdint>
#include <string>

#include "orlique/orlique_export.h"

class CategoryList;
class PictoraInterface;
struct TerravaMapID;

class ORLIQUE_EXPORT MapDoc {
 public:
  // The list of category show flags of the open map.
  virtual CategoryList* GetCategoryList() = 0;
  // Shows one category without redrawing; nonzero when its visibility changed.
  virtual int ShowTerravaCategory(std::uint8_t category) = 0;
  // The disc-information layers: 0 none, 1 all, anything else those of the chosen categories.
  virtual void SelectTerravaInfo(int n) = 0;
  virtual PictoraInterface* GetPictoraInterface() = 0;
  virtual std::int16_t GetTerravaHandle() = 0;
  // The map's copyright notice (CP932), empty when the map names no known holder.
  virtual const std::string& GetCopyrightString() = 0;
  // The identity that keys the map's settings.
  virtual const TerravaMapID* GetMapID() = 0;

 protected:
  MapDoc() = default;
  MapDoc(const MapDoc&) = default;
  MapDoc& operator=(const MapDoc&) = default;
  virtual ~MapDoc() = default;
};
