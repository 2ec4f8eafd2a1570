#include <atomic>

#include "orlique/app_services.h"

namespace orlique {
namespace {

std::atomic<VolumeCallbacks*> installed{nullptr};

}  // namespace

VolumeCallbacks* setVolumeCallbacks(VolumeCallbacks* callbacks) noexcept {
  return installed.exchange(callbacks);
}

}  // namespace orlique

void Orlique::WillOpenVolume(unsigned short discCode) {
  if (auto* callbacks = orlique::installed.load()) callbacks->willOpenVolume(discCode);
}

void Orlique::WillCloseVolume(short mapHandle) {
  if (auto* callbacks = orlique::installed.load()) callbacks->willCloseVolume(mapHandle);
}

void Orlique::VolumeEjected(short mapHandle) {
  if (auto* callbacks = orlique::installed.load()) callbacks->volumeEjected(mapHandle);
}

void Orlique::VolumeReverted(short mapHandle) {
  if (auto* callbacks = orlique::installed.load()) callbacks->volumeReverted(mapHandle);
}
