#pragma once
// Copies one handheld file into its folder on the card. The copy appears under its final name only
// when complete: it is written to a temporary file in the same folder and renamed. It may run on a
// thread of its own, watched and cancelled through a CopyControl.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace platform {
class ReplacingFileBatch;
}

namespace stowell {

enum class CopyOutcome { kCopied, kCancelled, kFailed };

struct CopyResult {
  CopyOutcome outcome = CopyOutcome::kFailed;
  // For kFailed: the errno, and whether the handheld file could not be read (else the card failed).
  int errorNumber = 0;
  bool sourceFailed = false;
};

// Shared between the thread that copies and the one that watches it.
struct CopyControl {
  // Set to stop the copy before its file is complete; nothing of it is then left on the card.
  std::atomic<bool> cancel{false};
  // Called on the copying thread after each piece, with the bytes written so far and the total.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
  // The bytes written between two syncs: without them a card's cache takes a large file at once
  // and its whole sync comes at the end, when the progress shows it done and a cancel is too late.
  std::uint64_t syncEvery = 8 << 20;
};

// The host path that the file `name` takes in the card folder `destination` (a drive path such as
// "E:\PALM\PROGRAMS\CLFILES"): the entry of that name whatever its case when there is one. The
// name is one entry whatever characters it holds ("\" is one of them on this system). Throws
// platform::SystemError: EINVAL for a name that is no file name, ENODEV for an unknown drive.
std::filesystem::path cardTargetFor(const std::string& destination, const std::string& name);

// Copies `source` to `target` on the card. A full or write-protected card, an unreadable source
// and a cancel give their outcome with nothing left on the card and an earlier file kept. Given a
// batch, the copy is written whole under its temporary name and waits there, with the folders
// made for it, for the batch to put it in place with the others and pay for their syncs once.
CopyResult copyToCard(const std::filesystem::path& source, const std::filesystem::path& target,
                      CopyControl* control = nullptr, platform::ReplacingFileBatch* batch = nullptr);

}  // namespace stowell
