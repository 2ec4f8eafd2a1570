/*
 * Remembers the card writes this program began in two places: in memory for this process, and as
 * values under a settings key for later ones. NoteRun fills both, DropRun clears both for its run,
 * and LeftByItsOwnRun asks memory first and the stored note last. lock_ guards the in-memory state
 * only and is not held while the settings are read or written. Standard exceptions from the
 * settings store end here: they are printed, or count as no note.
 */
#include "run_notes.h"

#include <QByteArray>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "orlique/app_services.h"
#include "platform/registry.h"

namespace orlique {
namespace {

constexpr char kSection[] = "CardWrites";

// The card in a note's value: "<started> card:<serial in hex> <map>". A note of an earlier version
// names none.
constexpr char kCardTag[] = "card:";

std::string hexOf(const std::string& bytes) { return QByteArray::fromStdString(bytes).toHex().toStdString(); }

std::optional<std::string> cardOfNote(const std::string& value) {
  const std::size_t tag = value.find(' ');
  if (tag == std::string::npos || value.compare(tag + 1, sizeof kCardTag - 1, kCardTag) != 0) return std::nullopt;
  // sizeof counts the closing NUL, so 5 characters were compared and the hex starts 6 past the
  // space. In "17 card:4142 A" the space is at 2, from is 8, to is 12, and "4142" gives "AB".
  const std::size_t from = tag + sizeof kCardTag;
  const std::size_t to = std::min(value.find(' ', from), value.size());
  return QByteArray::fromHex(QByteArray::fromStdString(value.substr(from, to - from))).toStdString();
}

std::string nameOf(std::uint64_t run) {
  // 16 hex digits and the NUL: run 255 is named 00000000000000FF.
  char name[17];
  std::snprintf(name, sizeof name, "%016llX", static_cast<unsigned long long>(run));
  return name;
}

}  // namespace

RunNotes::RunNotes(std::string rootKey) : rootKey_(std::move(rootKey)) {}

std::string RunNotes::keyPath() const {
  return (rootKey_.empty() ? Orlique::GetAppRootKey() : rootKey_) + "\\" + kSection;
}

void RunNotes::NoteRun(std::uint64_t run, std::int64_t startedAt, const std::string& mapName,
                       const std::string& card) {
  {
    std::lock_guard lock(lock_);
    ownRun_ = OwnRun{run, card};
  }
  // A note that cannot be written leaves the record to be offered, never put right unasked.
  try {
    platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, keyPath())
        .setString(nameOf(run), std::to_string(startedAt) + " " + kCardTag + hexOf(card) + " " + mapName);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Orlique: the card write was not noted in the settings: %s\n", error.what());
  }
}

void RunNotes::DropRun(std::uint64_t run) {
  {
    std::lock_guard lock(lock_);
    // A later run noted meanwhile keeps its place.
    if (ownRun_ && ownRun_->run == run) ownRun_.reset();
  }
  try {
    if (std::optional<platform::RegistryKey> key = platform::RegistryKey::open(
            platform::RegistryRoot::CurrentUser, keyPath(), platform::RegistryAccess::ReadWrite))
      key->deleteValue(nameOf(run));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Orlique: the note of a card write was not dropped: %s\n", error.what());
  }
}

std::optional<std::string> RunNotes::noted(std::uint64_t run) const {
  try {
    const std::optional<platform::RegistryKey> key =
        platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, keyPath());
    const std::optional<std::string> value = key ? key->string(nameOf(run)) : std::nullopt;
    return value ? cardOfNote(*value) : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;  // not known as the program's own: offered
  }
}

bool RunNotes::LeftByItsOwnRun(std::uint64_t run, const std::string& card) {
  {
    std::lock_guard lock(lock_);
    // Asked before the flag: a write begun after a look that found no record still leaves one of
    // this program's own.
    if (ownRun_ && ownRun_->run == run) return ownRun_->card == card;
    if (watchedWithoutRecord_) return false;
  }
  // A missing or untagged note is nullopt, which equals no string, not even an empty one.
  return noted(run) == card;
}

void RunNotes::FoundNoRecord() {
  std::lock_guard lock(lock_);
  watchedWithoutRecord_ = true;
  ownRun_.reset();
}

void RunNotes::cardLeft() {
  std::lock_guard lock(lock_);
  // ownRun_ stays: the same card put in again is still recognised, and another serial fails the
  // comparison.
  watchedWithoutRecord_ = false;
}

}  // namespace orlique
