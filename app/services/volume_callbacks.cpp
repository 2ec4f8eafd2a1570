/*
 * Keeps one receiver for volume notices and one for document requests, and forwards the static
 * service calls to them. Without a receiver, notices do nothing and requests answer null or 0. The
 * pointers are not owned here, so a receiver must outlive its installation.
 */
#include <atomic>

#include "orlique/app_services.h"

namespace orlique {
namespace {

std::atomic<VolumeCallbacks*> installed{nullptr};
std::atomic<DocumentCallbacks*> documents{nullptr};

}  // namespace

VolumeCallbacks* setVolumeCallbacks(VolumeCallbacks* callbacks) noexcept {
  // The previous receiver is handed back so that a caller can reinstall it.
  return installed.exchange(callbacks);
}

DocumentCallbacks* setDocumentCallbacks(DocumentCallbacks* callbacks) noexcept {
  return documents.exchange(callbacks);
}

}  // namespace orlique

MapDoc* Orlique::GetMapDoc() {
  // Loaded once, so the null test and the call use the same pointer.
  auto* callbacks = orlique::documents.load();
  return callbacks ? callbacks->mapDoc() : nullptr;
}

int Orlique::RealizeLayerSelection(unsigned changed, unsigned showFlags, int choice, int, int) {
  // Tests one bit: 12 (8 + 4) goes on, 7 ends here.
  if ((changed & 8) == 0) return 0;
  auto* callbacks = orlique::documents.load();
  return callbacks ? callbacks->realizeLayerSelection(changed, showFlags, choice) : 0;
}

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
