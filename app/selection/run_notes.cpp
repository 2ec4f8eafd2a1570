#include "run_notes.h"

#include <cstdio>
#include <exception>

#include "orlique/app_services.h"
#include "platform/registry.h"

namespace orlique {
namespace {

constexpr char kSection[] = "CardWrites";

std::string nameOf(std::uint64_t run) {
  char name[17];
  std::snprintf(name, sizeof name, "%016llX", static_cast<unsigned long long>(run));
  return name;
}

}  // namespace

RunNotes::RunNotes(std::string rootKey) : rootKey_(std::move(rootKey)) {}

std::string RunNotes::keyPath() const {
  return (rootKey_.empty() ? Orlique::GetAppRootKey() : rootKey_) + "\\" + kSection;
}

void RunNotes::NoteRun(std::uint64_t run, std::int64_t startedAt, const std::string& mapName) {
  {
    std::lock_guard lock(lock_);
    ownRun_ = run;
  }
  // A note that cannot be written leaves the record to be offered, never put right unasked.
  try {
    platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, keyPath())
        .setString(nameOf(run), std::to_string(startedAt) + " " + mapName);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Orlique: the card write was not noted in the settings: %s\n", error.what());
  }
}

void RunNotes::DropRun(std::uint64_t run) {
  {
    std::lock_guard lock(lock_);
    if (ownRun_ == run) ownRun_.reset();
  }
  try {
    if (std::optional<platform::RegistryKey> key = platform::RegistryKey::open(
            platform::RegistryRoot::CurrentUser, keyPath(), platform::RegistryAccess::ReadWrite))
      key->deleteValue(nameOf(run));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Orlique: the note of a card write was not dropped: %s\n", error.what());
  }
}

bool RunNotes::noted(std::uint64_t run) const {
  try {
    const std::optional<platform::RegistryKey> key =
        platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, keyPath());
    return key && key->value(nameOf(run)).has_value();
  } catch (const std::exception&) {
    return false;  // not known as the program's own: offered
  }
}

bool RunNotes::LeftByItsOwnRun(std::uint64_t run) {
  {
    std::lock_guard lock(lock_);
    if (ownRun_ == run) return true;
    if (watchedWithoutRecord_) return false;
  }
  return noted(run);
}

void RunNotes::FoundNoRecord() {
  std::lock_guard lock(lock_);
  watchedWithoutRecord_ = true;
  ownRun_.reset();
}

void RunNotes::cardLeft() {
  std::lock_guard lock(lock_);
  watchedWithoutRecord_ = false;
}

}  // namespace orlique
