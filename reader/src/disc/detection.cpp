// Detection on this platform: root map files on CD-ROM and network drives are read as files (on a
// CD-ROM letter that has only a medium, from the medium's file system); a CD-ROM letter without
// one is examined through its sectors, the label at sector 16, and listed as a raw disc read
// through its device. A drive that cannot be read is left out, and said so on standard error.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "disc/disc_media.h"
#include "maps/map_handle_table.h"
#include "platform/drive_table.h"
#include "terrava/disc_detection.h"
#include "terrava/disc_streams.h"
#include "terrava/terrava_exception.h"

using namespace terrava::detail;

namespace {

// The disc code a drive is listed with, or 0.
std::uint16_t examineDrive(const platform::DriveInfo& drive) {
  const bool cdrom = drive.kind == platform::DriveKind::CdRom;
  if (!cdrom && drive.kind != platform::DriveKind::Remote) return 0;
  const auto number = static_cast<std::uint8_t>(drive.letter - 'A');
  if (const std::optional<bool> lmmap = findRootMapFile(number)) {
    TerravaFileStream stream(rootMapFilePath(number, *lmmap));
    if (!stream.isTerrava()) return 0;
    std::uint16_t code = number | TerravaDiscCode::RootMapFile;
    if (*lmmap) code |= TerravaDiscCode::LmmapFile;
    if (cdrom) code |= TerravaDiscCode::OnCdRom;
    return code;
  }
  if (!cdrom || drive.device.empty()) return 0;
  // A drive without a disc opens without a device and answers that it holds no map.
  TerravaDriveStream raw(number);
  return raw.isTerrava() ? number : 0;
}

}  // namespace

TerravaDiscList* terrava_detectNewDisc() {
  const platform::DriveTable drives = platform::currentDrives();
  const std::uint32_t mask = drives.letterMask();
  std::vector<std::uint16_t> codes;
  for (std::uint8_t n = 0; n < 26; ++n) {
    if (!(mask & (1u << n))) continue;
    const auto drive = drives.find(static_cast<char>('A' + n));
    if (!drive) continue;
    try {
      if (const std::uint16_t code = examineDrive(*drive)) codes.push_back(code);
    } catch (const TerravaException& e) {
      if (e.code == TerravaError::NoMoreMemory) throw;
      // One drive that refuses to be read must not hide the maps in the others.
      std::fprintf(stderr, "Terrava: drive %c: cannot be read, left out of detection: %s\n", drive->letter, e.what());
    }
  }

  TerravaDiscEntry* entries = nullptr;
  if (!codes.empty()) entries = static_cast<TerravaDiscEntry*>(allocOrThrow(codes.size() * sizeof(TerravaDiscEntry)));
  try {
    for (std::size_t i = 0; i < codes.size(); ++i) {
      std::unique_ptr<TerravaObjectByteStream> stream = openDiscCode(codes[i]);
      stream->seekg(SectorAddress(TerravaObjectByteStream::kLabelSector), TerravaObjectByteStream::kSectorBytes);
      TerravaMapInfo info;
      decodeMapInfo(*stream, info);
      entries[i].discCode = codes[i];
      entries[i].mapID = info.mapID();
    }
    auto* list = static_cast<TerravaDiscList*>(allocOrThrow(sizeof(TerravaDiscList)));
    list->count = static_cast<std::uint8_t>(codes.size());
    list->entries = entries;
    return list;
  } catch (...) {
    std::free(entries);
    throw;
  }
}
