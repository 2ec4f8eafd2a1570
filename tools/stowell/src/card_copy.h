#pragma once
// Copies one handheld file into its folder on the card. The copy appears under its final name only
// when complete: it is written to a temporary file in the same folder and renamed.

#include <filesystem>
#include <functional>
#include <string>

namespace stowell {

enum class CopyOutcome { kCopied, kDeclined, kFailed };

struct CopyResult {
  CopyOutcome outcome = CopyOutcome::kFailed;
  int errorNumber = 0;  // for kFailed
  std::string message;  // for kFailed: the failed operation
};

// Asked before an existing file on the card is replaced; false keeps it.
using OverwritePrompt = std::function<bool(const std::filesystem::path& existing)>;

// Copies `source` to `destination` + "\" + `name` on the card; `destination` is a drive path such as
// "E:\PALM\PROGRAMS\CLFILES". A full or write-protected card, an unreadable source and a name that
// is no plain file name give kFailed with nothing left on the card.
CopyResult copyToCard(const std::filesystem::path& source, const std::string& destination,
                      const std::string& name, const OverwritePrompt& overwrite);

}  // namespace stowell
