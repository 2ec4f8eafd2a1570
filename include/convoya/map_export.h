#pragma once
// What the export manager needs of the map side: the program's selection manager implements it
// and installs itself with setMapExport(), so that this library never links the program. The
// size and write runs are called on the export manager's worker threads; everything else on the
// user-interface thread (WithKDF2MapManager on any thread).

#include <functional>

#include "convoya/convoya_export.h"

class KDF2MapManager;
class KDF2MapManagerException;
class QWidget;

namespace convoya {

class CONVOYA_EXPORT MapExport {
 public:
  virtual ~MapExport() = default;

  // The size run: posts the map's size states and progress (step 0) to `notify` and returns when
  // the converter has finished.
  virtual bool CalculateSize(QWidget* notify) = 0;
  virtual void CancelCalculateSize() = 0;
  // The write run (step 3), the same way.
  virtual bool CopyAndDeleteMap(QWidget* notify) = 0;
  virtual void CancelCopyAndDeleteMap() = 0;
  // Some mesh is reserved for cutting or marked for deletion.
  virtual bool HasPendingChanges() = 0;
  virtual bool IsMapExportPending() = 0;
  // The converter of the open map, or null. For the user-interface thread only: the map is closed
  // on that thread, so the pointer stays good there; elsewhere use WithKDF2MapManager.
  virtual KDF2MapManager* GetKDF2MapManager() = 0;
  // Runs `call` with the open map's converter, which closing the map leaves alone until `call` has
  // returned; false, without running it, when no map is open. `where` names the call. Since a close
  // waits for it, `call` must never wait for the user-interface thread (a message box: post it).
  virtual bool WithKDF2MapManager(const char* where, const std::function<void(KDF2MapManager&)>& call) = 0;
  // The window that receives the size states and progress (the export panel), or null.
  virtual void SetNotifyWnd(QWidget* notify) = 0;
  // The card drive was chosen, or another card came into it: what was reserved goes.
  virtual void SetCardelDrive(char drive, bool present) = 0;
  // The card went out of the drive; what is reserved stays until the next card is known.
  virtual void OnCardRemoved(char drive) = 0;
  // The card that went out came back: it is read again, with the checks of its first reading,
  // and the reservations stand.
  virtual void OnCardInserted(char drive) = 0;
  // Shows a converter exception the way the program presents them; `where` names the failing
  // operation. For maps cut from another kind of disc it sets the manager's error-shown flag.
  virtual void ShowErrorMsg(const KDF2MapManagerException& error, const char* where) = 0;
  // The map side's last look at the card found a write cut off there and left it, the card not
  // having stood still yet (a copy onto it may be under way), or the user said to put one right: the
  // export manager has it look again (OnCardInserted, the same card read again) at each poll until
  // that is done. So it does when the card's map folders changed by hand since it was read.
  virtual bool WaitsForTheCardToStandStill() { return false; }
};

// Installs the map side (null: none) and returns the previous one. While none is installed the
// map steps have nothing pending. The object must outlive its installation.
CONVOYA_EXPORT MapExport* setMapExport(MapExport* mapExport);
CONVOYA_EXPORT MapExport* currentMapExport();

}  // namespace convoya
