#pragma once
// The one object through which the program reaches the map converter of the open map: it makes
// the converter on the map's own byte stream, keeps whether something is reserved to cut or to
// delete, runs the converter's size calculation and card write on the export manager's threads
// and waits for their end, relays their progress to the export panel, leaves the start-position
// file on the card after a write, deletes all map data from the card, and knows the map view and
// the selection palette.

#include <cstdint>

class KDF2MapManager;
class QWidget;

namespace orlique {

class SelectionView;

class MapSelectManager {
 public:
  // The program's one manager.
  static MapSelectManager& GetSoleInstance();

  virtual bool OpenVolume(std::int16_t mapHandle) = 0;
  virtual void CloseVolume() = 0;
  // Makes the converter again, which drops every reservation; clears the view's marks.
  virtual bool ResetReservations() = 0;
  // The write run, on the export manager's write thread; true when it wrote.
  virtual bool CopyAndDeleteMap(QWidget* notify) = 0;
  virtual void CancelCopyAndDeleteMap() = 0;
  // The size run, on the export manager's size thread.
  virtual bool CalculateSize(QWidget* notify) = 0;
  virtual void CancelCalculateSize() = 0;
  // 0 reserve, 1 erase, 2 scroll, 3 zoom; returns the previous mode.
  virtual int SetSelectMode(int mode) = 0;
  virtual int GetSelectMode() = 0;
  // Null without a map or when the converter refused the map.
  virtual KDF2MapManager* GetKDF2MapManager() = 0;
  virtual std::uint8_t GetTilingExponent() = 0;
  virtual void SetTilingExponent(std::uint8_t exponent) = 0;
  virtual void SetCardelDrive(char driveLetter, bool cardPresent) = 0;
  virtual bool HasPendingChanges() = 0;
  virtual bool IsMapExportPending() = 0;
  virtual void SetCutPending() = 0;
  virtual void SetDeletePending() = 0;
  virtual int GetMarkedMeshCount() = 0;
  // The open map's view; the view sets null when it goes.
  virtual void SetMapView(SelectionView* view) = 0;
  virtual QWidget* GetHomeDialog() = 0;
  virtual SelectionView* GetMapView() = 0;
  virtual void DeleteAllMapData() = 0;
  // The export panel that receives the size states and the progress (null: none).
  virtual void SetNotifyWnd(QWidget* notify) = 0;
  virtual void SignalProgressDone() = 0;
  // Card tiles are read for drawing only while on; every run switches it off while it works.
  virtual void EnableReadKDF2Mesh(bool on) = 0;

 protected:
  MapSelectManager() = default;
  ~MapSelectManager() = default;
};

}  // namespace orlique
