#pragma once
// The settings store behind PreferenceManager::soleInstance.

#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../dialog/category_display_dialog.h"
#include "basalis/registry.h"
#include "preference/preference_manager.h"
#include "terrava/map_info.h"

namespace preference {

// One per-map subkey: its path below the root key ("Preference\<n>") and the map that owns it.
struct MapKeyEntry {
  std::string path;
  TerravaMapID mapID;
};

inline constexpr int kMaxMapKeys = 50;

class PreferenceManagerImpl final : public PreferenceManager {
 public:
  PreferenceManagerImpl();
  ~PreferenceManagerImpl() override;

  int Initialize(Orlique* application) override;
  void Terminate() override;
  int ShowCategoryDialog(int flags, QWidget* parent) override;
  QWidget* GetCategoryDialog() override;
  int CloseCategoryDialog() override;
  void SetMapDoc(MapDoc* document) override;
  void SaveMapWindow(const TerravaMapID* map, std::int16_t value, const std::uint8_t* block,
                     const MapWindow* view) override;
  int LoadMapWindow(const TerravaMapID* map, std::int16_t* value, std::uint8_t* block,
                    MapWindow* view) override;
  void SaveRestoreMaps(int count, const TerravaMapID* const* maps) override;
  int LoadRestoreMaps(int* count, TerravaMapID*** maps) override;
  int GetInfoPreference(int* a, int* b, int* c) override;
  void SaveCategoryFlags(const TerravaMapID* map, CategoryList* list) override;
  int LoadCategoryFlags(const TerravaMapID* map, CategoryList* list) override;
  int SaveAppWindow(const WindowPlacement* placement) override;
  int LoadAppWindow(WindowPlacement* placement) override;

  // The category dialog changed the choice or a flag: stores the choice and has the program
  // apply it (nothing without bit 8 in `flags` or without a dialog).
  void OnCategoryDialogChanged(int flags);
  CategoryDisplayDialog* categoryDialog() const { return dialog_; }

  // Rebuilds the table of per-map subkeys from the registry.
  void LoadMapKeyTable();
  // The subkey of the map ("Preference\<n>"), made or recycled when the map has none yet.
  std::string GetMapKey(const TerravaMapID& map);
  const std::vector<std::unique_ptr<MapKeyEntry>>& mapKeyTable() const { return table_; }

 private:
  std::optional<std::string> readBinary(const std::string& section, const char* name);
  // Numbers of the per-map subkeys that exist in the registry, whether in the table or not.
  std::vector<int> existingSubKeyNumbers() const;
  bool deleteUserKey(const std::string& path);

  Orlique* application_ = nullptr;
  MapDoc* document_ = nullptr;
  // Owned here; a child of the window that shows it, which may take it along when it goes.
  QPointer<CategoryDisplayDialog> dialog_;
  const std::string section_ = "Preference";
  Registry registry_;
  std::string rootKey_;
  std::vector<std::unique_ptr<MapKeyEntry>> table_;
};

}  // namespace preference
