/*
 * Keeps the process's one drive table behind a mutex, loaded at the first request, with a
 * generation number by which callers notice that it was replaced.
 */
#include <atomic>
#include <mutex>
#include <optional>

#include "platform/drive_table.h"

namespace platform {
namespace {

std::mutex& tableMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<DriveTable>& table() {
  static std::optional<DriveTable> current;
  return current;
}

std::atomic<std::uint64_t> generation{1};

}  // namespace

DriveTable currentDrives() {
  std::lock_guard lock(tableMutex());
  // This first load does not raise the generation; only a replacement does.
  if (!table()) table() = DriveTable::fromEnvironment();
  return *table();
}

void setCurrentDrives(DriveTable newTable) {
  std::lock_guard lock(tableMutex());
  table() = std::move(newTable);
  // Raised after the table is stored, so whoever sees the new number gets that table or a later
  // one from currentDrives().
  ++generation;
}

void reloadDrives() {
  // Read outside the lock: detection touches the file system and may be slow.
  DriveTable fresh = DriveTable::fromEnvironment();
  std::lock_guard lock(tableMutex());
  table() = std::move(fresh);
  ++generation;
}

std::uint64_t currentDrivesGeneration() { return generation.load(); }

}  // namespace platform
