#include <mutex>

#include "discora/pack_index.h"

namespace discora {
namespace {

std::mutex readerMutex;
PackIdentityReader installedReader;

std::optional<PackMapIdentity> readWithMapReader(const std::string& path);

}  // namespace

PackIdentityReader setPackIdentityReader(PackIdentityReader reader) {
  std::lock_guard lock(readerMutex);
  PackIdentityReader previous = std::move(installedReader);
  installedReader = std::move(reader);
  return previous;
}

std::optional<PackMapIdentity> readPackIdentity(const std::string& path) {
  PackIdentityReader reader;
  {
    std::lock_guard lock(readerMutex);
    reader = installedReader;
  }
  return reader ? reader(path) : readWithMapReader(path);
}

namespace {

std::optional<PackMapIdentity> readWithMapReader(const std::string& path) {
  throw std::runtime_error("no map reader for " + path);
}

}  // namespace
}  // namespace discora
