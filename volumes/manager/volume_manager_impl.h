#pragma once
// The one volume manager of the process.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "discora/volume_manager.h"
#include "packindex/pack_index.h"
#include "terrava/disc_detection.h"

class TerravaException;

namespace discora {

class VolumeManagerImpl final : public VolumeManager {
 public:
  VolumeManagerImpl();
  ~VolumeManagerImpl() override;

  void Terminate() override;
  bool OpenVolume(short kind, unsigned short discCode, char* mapPath, char* infoPath, short* mapHandle,
                  short* infoHandle) override;
  void CloseVolume(short kind, short mapHandle, short infoHandle) override;
  void OnDeviceChange(std::uintptr_t event, std::intptr_t data) override;
  void Initialize(Orlique* app, std::unique_ptr<VolumePrompter> prompter) override;
  short AskForMapDisc(unsigned short* discCode) override;
  void SelectVolume(short* kind, unsigned short* discCode, char** mapPath, char** infoPath) override;
  void CloseVolumeDialog() override;
  short FindInitialVolume(const TerravaMapID* id, unsigned short* discCode, char** mapPath,
                          char** infoPath) override;
  void DetectDisc(short* kind, unsigned short* discCode, char** mapPath, char** infoPath) override;
  std::string GetVolumeName(const std::string& mapPath) override;

  // What the choice dialog shows and preselects.
  bool isOpen() const { return open_; }
  VolumeKind openKind() const { return kind_; }
  const TerravaDiscEntry& openDisc() const { return openDisc_; }
  const std::string& openMapPath() const { return mapPath_; }
  PackIndexList& packList() { return packList_; }
  // The prompter given at initialisation, or null.
  VolumePrompter* prompter() const { return prompter_.get(); }

 private:
  // The reader's fatal and format errors while opening: true when the code is one of them (the
  // user has been told, and for read errors the program's end is queued).
  bool reportOpenError(const TerravaException& error);
  // Ends an open that failed: closes whatever it opened and leaves nothing open.
  void abandonOpen();
  void refreshVolumeChoice();
  void endEjectedDisc();
  void onArrival();
  void onRemoval();
  // Loads the manager's pack list from the pack folders; false when there is no folder or the
  // load failed.
  bool loadPackList();

  Orlique* app_ = nullptr;
  std::unique_ptr<VolumePrompter> prompter_;
  bool initialized_ = false;
  bool open_ = false;
  VolumeKind kind_ = kVolumeNone;
  short mapHandle_ = -1;
  short infoHandle_ = -1;
  TerravaDiscEntry openDisc_{};
  std::int32_t openDiscCode_ = -1;
  std::vector<std::uint16_t> knownDiscs_;
  bool ejectedDiscShown_ = false;
  bool ejectedDiscEnding_ = false;
  PackIndexList packList_;
  std::string mapPath_;
  std::string infoPath_;
};

VolumeManagerImpl& soleManager();

}  // namespace discora
