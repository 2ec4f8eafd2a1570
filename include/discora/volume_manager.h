#pragma once
// The volume manager: which map the program shows (a map disc, a root map file standing for
// one, or a data pack), opening and closing it in the disc map reader, the user's choice of a
// map, and following discs as they are inserted and taken out.
//
// Everything runs on the user-interface thread. The main program reaches the one manager as
// VolumeManager::SoleInstance and is called back through the Orlique members (WillOpenVolume,
// WillCloseVolume, VolumeEjected, VolumeReverted).

#include <cstdint>
#include <memory>
#include <string>

#include "discora/discora_export.h"
#include "discora/volume_prompter.h"

class Orlique;
struct TerravaMapID;

// The kind of a chosen volume.
using VolumeKind = std::int16_t;
inline constexpr VolumeKind kVolumeNone = 0;       // nothing found, or the entry for no map chosen
inline constexpr VolumeKind kVolumeMapDisc = 1;    // the id is a disc code
inline constexpr VolumeKind kVolumeDataPack = 2;   // the paths name the pack files
inline constexpr VolumeKind kVolumeUnchanged = 3;  // cancelled, or the open volume chosen again

// How a choice reaches the main program. The paths are null or NUL-terminated copies made with
// new[]; the receiver owns them and frees them with delete[].
struct DISCORA_EXPORT VolumeSelection {
  VolumeKind kind = kVolumeNone;
  std::uint16_t discCode = 0;
  char* mapPath = nullptr;
  char* infoPath = nullptr;
};

class DISCORA_EXPORT VolumeManager {
 public:
  static VolumeManager& SoleInstance;

  virtual void Terminate() = 0;
  // Opens the volume in the reader and gives its map handle and the handle of its search
  // information (the map handle itself when the map carries it, else an opened information pack,
  // else -1). False when nothing could be opened; then nothing stays open.
  virtual bool OpenVolume(short kind, unsigned short discCode, char* mapPath, char* infoPath,
                          short* mapHandle, short* infoHandle) = 0;
  virtual void CloseVolume(short kind, short mapHandle, short infoHandle) = 0;
  // A volume arrival (DBT_DEVICEARRIVAL) or removal (DBT_DEVICEREMOVECOMPLETE); `data` is not read.
  virtual void OnDeviceChange(std::uintptr_t event, std::intptr_t data) = 0;
  // Everything the manager asks or tells the user goes through the prompter (the program's:
  // discora::makeDialogPrompter); without one, notices go to standard error and questions are
  // answered as cancelled.
  virtual void Initialize(Orlique* app, std::unique_ptr<discora::VolumePrompter> prompter) = 0;
  // Asks for a map disc: 1 with the disc's code when one arrived, 0 when the user gave up.
  virtual short AskForMapDisc(unsigned short* discCode) = 0;

 private:
  // Slot 6 is kept free, so that the operations after it keep their slots.
  virtual void Reserved() {}

 public:
  virtual void SelectVolume(short* kind, unsigned short* discCode, char** mapPath, char** infoPath) = 0;
  // Ends the map choice dialog (as cancelled) when it is shown.
  virtual void CloseVolumeDialog() = 0;
  // The volume of a remembered map: 1 a disc with that identity, 2 a data pack, 0 none.
  virtual short FindInitialVolume(const TerravaMapID* id, unsigned short* discCode, char** mapPath,
                                  char** infoPath) = 0;
  // The first disc in a drive, else the only map pack, else the user's choice among the packs.
  virtual void DetectDisc(short* kind, unsigned short* discCode, char** mapPath, char** infoPath) = 0;
  // The path of the information pack that belongs to the map pack at `mapPath`, or "".
  virtual std::string GetVolumeName(const std::string& mapPath) = 0;

 protected:
  VolumeManager() = default;
  VolumeManager(const VolumeManager&) = default;
  VolumeManager& operator=(const VolumeManager&) = default;
  virtual ~VolumeManager() = default;
};
