#pragma once
// The user's settings of the main program, kept in the registry below
// HKEY_CURRENT_USER\<Orlique::GetAppRootKey()>\Preference: the maps to reopen at the next start,
// the main window's placement, the disc-information display choice, and per map (in numbered
// subkeys "1" to "50", recycled oldest first) its last view and the show flag of every category.
//
// One sole instance, made when the library loads (it opens nothing until Initialize). Every
// operation runs on the user-interface thread. A value that cannot be read, or is shorter than
// its record, counts as missing; failed writes are ignored.

#include <cstdint>

#include "preference/preference_export.h"
#include "preference/map_window.h"

class CategoryList;
class MapDoc;
class Orlique;
class QWidget;
struct TerravaMapID;

class PREFERENCE_EXPORT PreferenceManager {
 public:
  static PreferenceManager& soleInstance;

  PreferenceManager() = default;
  PreferenceManager(const PreferenceManager&) = default;
  PreferenceManager& operator=(const PreferenceManager&) = default;

  // Points the store at the application's root key and loads the table of per-map subkeys.
  // Nonzero (this platform is always of the NT family).
  virtual int Initialize(Orlique* application) = 0;
  virtual void Terminate() = 0;
  // The category display dialog; 1.
  virtual int ShowCategoryDialog(int flags, QWidget* parent) = 0;
  virtual QWidget* GetCategoryDialog() = 0;
  virtual int CloseCategoryDialog() = 0;
  // The document whose categories the dialog shows (null: none).
  virtual void SetMapDoc(MapDoc* document) = 0;
  // Writes the map's view; `block` (44 bytes) may be null.
  virtual void SaveMapWindow(const TerravaMapID* map, std::int16_t value, const std::uint8_t* block,
                             const MapWindow* view) = 0;
  // 1, or -1 when no 104-byte view is stored (the outputs are then left alone). A stored view
  // whose marker is -1 leaves `view` unchanged.
  virtual int LoadMapWindow(const TerravaMapID* map, std::int16_t* value, std::uint8_t* block,
                            MapWindow* view) = 0;
  virtual void SaveRestoreMaps(int count, const TerravaMapID* const* maps) = 0;
  // count := the number of maps read and maps := a new[] array of new copies, which the caller
  // frees (FreeRestoreMaps); nonzero when at least one map was read.
  virtual int LoadRestoreMaps(int* count, TerravaMapID*** maps) = 0;
  // a := the disc-information choice (0 show all, 1 by category, 2 hide; default 1); b, c := 0.
  // Returns 8.
  virtual int GetInfoPreference(int* a, int* b, int* c) = 0;
  virtual void SaveCategoryFlags(const TerravaMapID* map, CategoryList* list) = 0;
  // 1, or -1 when the map's subkey or its flags cannot be read.
  virtual int LoadCategoryFlags(const TerravaMapID* map, CategoryList* list) = 0;
  virtual int SaveAppWindow(const WindowPlacement* placement) = 0;
  // 1 when read, 0 when no whole record is stored.
  virtual int LoadAppWindow(WindowPlacement* placement) = 0;

  // Frees what LoadRestoreMaps handed out.
  static void FreeRestoreMaps(int count, TerravaMapID** maps);

 protected:
  virtual ~PreferenceManager() = default;
};
