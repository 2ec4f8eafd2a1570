// Opening and closing volumes in the disc map reader, and the report of the reader's errors.
#include <cstring>

#include "../messages/ignored_errors.h"
#include "../messages/notices.h"
#include "disc_detection.h"
#include "terrava/map_info.h"
#include "terrava/terrava_exception.h"
#include "volume_manager_impl.h"

namespace discora {

namespace {

constexpr const char* kUnsupportedDiscFormat = "このTerravaフォーマットのディスクには対応していません。";
constexpr const char* kNotTerravaFormat = "Terravaフォーマット以外には対応していません。";

}  // namespace

bool VolumeManagerImpl::reportOpenError(const TerravaException& error) {
  switch (error.code) {
    case TerravaError::NonMapFile:
      notifyUser(kNotTerravaFormat, NoticeIcon::Exclamation);
      return true;
    case TerravaError::UnknownFormatVersion:
      notifyUser(kUnsupportedDiscFormat, NoticeIcon::Exclamation);
      return true;
    case TerravaError::ReadIOError:
    case TerravaError::FileReadIOError: {
      const ReadErrorKind kind =
          error.code == TerravaError::ReadIOError ? ReadErrorKind::Disc : ReadErrorKind::MapData;
      if (!prompter_) {
        reportIgnoredError("opening a volume", error);
        return true;
      }
      prompter_->showReadError(kind);
      // The document that asked for this volume is still opening: closing it and the main window
      // from inside its own open would pull both away under it. The open fails instead, and the
      // close and the end of the program follow once the open has returned.
      prompter_->endProgramAfterReadError(mapHandle_);
      return true;
    }
    default:
      return false;
  }
}

void VolumeManagerImpl::abandonOpen() {
  short map = mapHandle_, info = infoHandle_;
  if (map != -1) terrava_close(map);
  if (info != -1 && info != map) terrava_close(info);
  open_ = false;
  kind_ = kVolumeNone;
  mapHandle_ = infoHandle_ = -1;
  openDiscCode_ = -1;
  openDisc_ = TerravaDiscEntry{};
  mapPath_.clear();
  infoPath_.clear();
}

bool VolumeManagerImpl::OpenVolume(short kind, unsigned short discCode, char* mapPath, char* infoPath,
                                   short* mapHandle, short* infoHandle) {
  kind_ = kind;
  mapHandle_ = infoHandle_ = -1;
  open_ = false;

  // Runs one reader call; false when the call failed. A reported error ends the open.
  bool ended = false;
  auto attempt = [&](auto&& call) -> bool {
    try {
      call();
      return true;
    } catch (const TerravaException& error) {
      if (reportOpenError(error)) ended = true;
      return false;
    } catch (const std::exception& error) {
      reportIgnoredError("opening a volume", error);
      ended = true;
      return false;
    }
  };
  auto hasSearchData = [](short handle) {
    TerravaMapInfo* info = terrava_getMapInfo(handle);
    return info != nullptr && info->hasSearchData != 0;
  };

  if (kind == kVolumeMapDisc) {
    DiscList discs = detectDiscsOrNone();
    for (int i = 0; i < discs->count; ++i) {
      const TerravaDiscEntry& entry = discs->entries[i];
      if (entry.discCode != discCode) continue;
      if (attempt([&] { mapHandle_ = terrava_open(discCode); })) {
        openDiscCode_ = discCode;
        openDisc_ = entry;
        attempt([&] {
          if (hasSearchData(mapHandle_)) infoHandle_ = mapHandle_;
        });
        open_ = true;
      }
      break;
    }
  } else if (kind == kVolumeDataPack) {
    if (mapPath && attempt([&] { mapHandle_ = terrava_open(mapPath, TerravaOpenMode::read); })) open_ = true;
    if (!ended && infoPath) {
      if (mapPath && std::strcmp(mapPath, infoPath) == 0) {
        if (mapHandle_ != -1) {
          attempt([&] {
            if (hasSearchData(mapHandle_)) infoHandle_ = mapHandle_;
          });
        }
      } else if (attempt([&] { infoHandle_ = terrava_open(infoPath, TerravaOpenMode::read); })) {
        open_ = true;
      }
    }
  }

  if (ended) {
    abandonOpen();
    *mapHandle = *infoHandle = -1;
    return false;
  }
  if (open_) {
    mapPath_ = mapPath ? mapPath : "";
    infoPath_ = infoPath ? infoPath : "";
  }
  *mapHandle = mapHandle_;
  *infoHandle = infoHandle_;
  return open_;
}

void VolumeManagerImpl::CloseVolume(short kind, short mapHandle, short infoHandle) {
  if (!open_ || kind != kind_) return;
  if (kind == kVolumeMapDisc || kind == kVolumeDataPack) {
    try {
      if (mapHandle != -1 && mapHandle == mapHandle_) terrava_close(mapHandle);
      if (infoHandle != mapHandle && infoHandle != -1 && infoHandle == infoHandle_) terrava_close(infoHandle);
    } catch (const std::exception& error) {
      // Closing always ends in the closed state.
      reportIgnoredError("closing a volume", error);
    }
  }
  open_ = false;
  kind_ = kVolumeNone;
  mapHandle_ = infoHandle_ = -1;
  openDiscCode_ = -1;
}

}  // namespace discora
