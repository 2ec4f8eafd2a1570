/*
 * Computes SHA-256 digests with Nettle, either piece by piece through FileDigester or in one call
 * through DigestOf.
 */
#include "cardfiles/file_digest.h"

#include <nettle/sha2.h>

namespace tilewright {

struct FileDigester::State {
  sha256_ctx context;
};

FileDigester::FileDigester() : state_(std::make_unique<State>()) { sha256_init(&state_->context); }

// Defined here, where State is complete, because unique_ptr cannot delete the incomplete type the
// header declares.
FileDigester::~FileDigester() = default;

void FileDigester::Add(const void* data, std::size_t size) {
  sha256_update(&state_->context, size, static_cast<const std::uint8_t*>(data));
}

FileDigest FileDigester::Finish() {
  FileDigest digest{};
  sha256_digest(&state_->context, digest.size(), digest.data());  // starts the context afresh
  return digest;
}

FileDigest DigestOf(const void* data, std::size_t size) {
  FileDigester digester;
  digester.Add(data, size);
  return digester.Finish();
}

}  // namespace tilewright
