#pragma once
// The search data on the memory card: which cities (address search files) and facility
// categories (facility search files) of the open map go to the card or leave it, and the export
// selection panel where the user chooses them. The card export manager drives the sizes, exports
// and deletions through the convoya::SearchExport operations; the program creates the panel in
// the map frame and reports the map's volumes.

#include <cstdint>

#include "convoya/search_export.h"
#include "search/search_export.h"

class QWidget;

class SEARCH_EXPORT SearchDataExport : public convoya::SearchExport {
 public:
  static SearchDataExport& GetSoleInstance();

  // The panel, made once in `parent` and shown; always true.
  virtual bool CreateExportPanel(QWidget* parent) = 0;
  virtual void DestroyExportPanel() = 0;
  virtual QWidget* GetExportPanel() = 0;
  virtual void OpenVolume(std::int16_t mapHandle, std::int16_t infoHandle) = 0;
  virtual void CloseVolume(std::int16_t mapHandle, std::int16_t infoHandle) = 0;
  // Forgets every reservation and mark and reads the card again.
  virtual void ResetReservations() = 0;
  virtual bool HasSrchDataToDelete() = 0;
  // Asks, then deletes every search file on the card; always true.
  virtual bool DeleteAllSrchData() = 0;
};
