/*
 * Keeps one process-wide pack identity reader behind a mutex and sends each identity request to
 * it, or to the disc map reader while none is installed.
 */
#include <mutex>

#include "packindex/pack_index.h"

namespace discora {
namespace {

std::mutex readerMutex;
PackIdentityReader installedReader;

}  // namespace

// The disc map reader's answer (pack_map_info.cpp).
PackIdentityReader mapReaderIdentity();

PackIdentityReader setPackIdentityReader(PackIdentityReader reader) {
  std::lock_guard lock(readerMutex);
  PackIdentityReader previous = std::move(installedReader);
  installedReader = std::move(reader);
  return previous;
}

std::optional<PackMapIdentity> readPackIdentity(const std::string& path) {
  PackIdentityReader reader;
  {
    // Copies the reader under the lock and calls it after release, so a slow read holds up no
    // other thread and a reader may itself call setPackIdentityReader without deadlock.
    std::lock_guard lock(readerMutex);
    reader = installedReader;
  }
  return reader ? reader(path) : mapReaderIdentity()(path);
}
}  // namespace discora
