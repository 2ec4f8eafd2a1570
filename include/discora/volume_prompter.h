#pragma once
// What the volume manager asks of the user and tells the user, as a seam: the program's dialogs
// answer it (makeDialogPrompter), tests answer it with their own. The manager itself shows no
// window.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "discora/discora_export.h"

class QWidget;

namespace discora {

enum class ReadErrorKind { Disc, MapData };
enum class NoticeIcon { None, Exclamation };

// The user's choice among the maps: a VolumeKind (kVolumeUnchanged when the entry the choice
// started with was taken again), with the disc code or the position in the pack list.
struct VolumeChoice {
  short kind = 3;
  std::uint16_t discCode = 0;
  int packPosition = -1;
};

class VolumePrompter {
 public:
  virtual ~VolumePrompter() = default;

  // A notice with an OK button.
  virtual void notify(const std::string& utf8Text, NoticeIcon icon) = 0;
  // Asks for a map disc: true with the code of a disc that arrived, false when the user gave up.
  virtual bool askForMapDisc(std::uint16_t& discCode) = 0;

  // The choice among the discs in the drives and the map packs of the manager's pack list;
  // nothing when the user cancelled. While it is shown, the manager may have it listed again (a
  // disc came or went) or ended as cancelled.
  virtual std::optional<VolumeChoice> chooseVolume() = 0;
  virtual bool choosingVolume() const = 0;
  virtual void refreshVolumeChoice() = 0;
  virtual void endVolumeChoice() = 0;

  // Shown from the removal of the open map disc until the manager ends it (the disc is back, or
  // another one arrived): false then; true when the user closes the map instead.
  virtual bool waitForEjectedDisc() = 0;
  virtual void endEjectedDisc() = 0;

  // The notice of a read error that ends the program, and the end itself, queued so that it
  // follows once the open that met the error has returned: the map handle's volume is closed and
  // the main window after it.
  virtual void showReadError(ReadErrorKind kind) = 0;
  virtual void endProgramAfterReadError(short mapHandle) = 0;
};

// The program's dialogs over its main window (which may be null).
DISCORA_EXPORT std::unique_ptr<VolumePrompter> makeDialogPrompter(QWidget* mainWindow);

}  // namespace discora
