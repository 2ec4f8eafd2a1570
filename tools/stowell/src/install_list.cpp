#include "install_list.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "card_path.h"
#include "copy_leftovers.h"
#include "install_messages.h"
#include "palm_file.h"
#include "platform/card_hold.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "platform/system_error.h"
#include "string_ids.h"

namespace stowell {
namespace {

namespace fs = std::filesystem;

}  // namespace

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

InstallList::InstallList(CAssocTable& table, CardDriveFinder& drives, Prompter& prompter)
    : table_(table), drives_(drives), prompter_(prompter) {}

void InstallList::AddInstallFile(const std::string& path) {
  // The questions about the file's card folder are about the card in the drive now: it is held,
  // and a folder the user agrees to is made on it, whatever is put in the drive meanwhile.
  std::shared_ptr<const platform::CardHold> card;
  const std::string drive = holdCardDrive(quiet_ ? kQuiet : kInteractive, card);
  if (drive.empty()) {
    quiet_ = true;
    return;
  }
  // This thread reads nothing of the card: its hold is only handed to the card work it asks for.
  const platform::CardRun held(card);
  std::string destination;
  if (ResolveDestination(path, drive, destination) == 1) return;
  const std::string name = fileNameOf(path);
  for (const InstallRow& row : rows_) {
    if (equalsIgnoringAsciiCase(row.name, name)) {
      prompter_.message(name + loadString(IDS_ALREADY_LISTED), Icon::kExclamation);
      return;
    }
  }
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) throw platform::SystemError(ec.value(), "stat " + path);
  rows_.push_back({name, std::to_string(size / 1024), destination});
  paths_.push_back(path);
}

int InstallList::ResolveDestination(const std::string& path, const std::string& drive,
                                    std::string& destination) {
  if (!isPalmFileName(path)) {
    prompter_.message(loadString(IDS_NOT_PALM), Icon::kExclamation);
    return 1;
  }
  const std::string creator = readCreatorId(path);
  table_.SetCurrentFile(fileNameOf(path));
  const std::string folder = table_.LookupFolder(creator);
  if (folder.empty()) return 1;
  destination = normalCardPath(drive + folder);

  int r = CheckDestFolder(destination);
  while (r == 0) {
    if (prompter_.askYesNo(fileNameOf(path) + loadString(IDS_CANCEL_ASK)) == Answer::kYes) return 1;
    r = CheckDestFolder(destination);
  }
  if (r == 1) return 0;
  while (prompter_.askYesNo(loadString(IDS_RETRY_ASK)) == Answer::kYes) {
    if (CheckDestFolder(destination) == 1) return 0;
  }
  return 1;
}

int InstallList::CheckDestFolder(const std::string& destination) {
  const auto [parent, last] = splitCardPath(destination);
  // Looked for on the card an install holds, as the folder is made there.
  std::vector<platform::FolderEntry> entries;
  try {
    onCard([&] { entries = platform::currentFileSystem()->list(platform::resolveWindowsPath(parent)); });
  } catch (const platform::SystemError&) {
    return 1;
  }
  for (const platform::FolderEntry& entry : entries) {
    if (!equalsIgnoringAsciiCase(entry.name, last)) continue;
    if (entry.kind == platform::EntryKind::kFolder) return 1;
    prompter_.message(loadString(IDS_FILE_EXISTS) + destination, Icon::kExclamation);
  }
  return CreateFolderPrompt(destination);
}

int InstallList::CreateFolderPrompt(const std::string& destination) {
  if (prompter_.askYesNo(loadString(IDS_CREATE_FOLDER) + destination) != Answer::kYes) return 0;
  bool made = false;
  try {
    onCard([&] {
      const auto files = platform::currentFileSystem();
      const fs::path folder = platform::resolveWindowsPath(destination);
      // A folder that is there already was not made: the user hears that it could not be.
      made = files->createFolder(folder);
      // The folder the user agreed to is on the card once its parent's entries are.
      if (made) files->flushFolder(folder.parent_path());
    });
    if (made) return 1;
  } catch (const platform::SystemError&) {
    // Reported below with every other failure to make the folder.
  }
  prompter_.message(loadString(IDS_CREATE_FAILED), Icon::kExclamation);
  return 2;
}

std::size_t InstallList::InstallFiles() {
  // The install holds the card it found: every folder and file is made, and put in place,
  // through the card's root opened now, so another card put in the drive meanwhile is never
  // written. The card work and the copies adopt the hold on their own threads; this thread reads
  // nothing of the card.
  std::shared_ptr<const platform::CardHold> card;
  const std::string drive = holdCardDrive(kInteractive, card);
  if (drive.empty()) return 0;
  const platform::CardRun held(card);
  const std::vector<AssocRecord> folders = table_.records();
  onCard([&] { sweepCopyLeftovers(drive, folders); });

  // The files copied wait in the batch, whole under their temporary names, and their rows in the
  // list, until they are all put in place at the end.
  platform::ReplacingFileBatch batch(platform::currentFileSystem());
  std::vector<std::size_t> copied;
  std::string lastDestination;
  bool cardGone = false;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // Nothing more goes to a card that is gone.
    if ((cardGone = cardLost())) break;
    const InstallRow row = rows_[i];
    lastDestination = row.destination;
    if (CheckDestFolder(row.destination) != 1) continue;
    const std::optional<CopyResult> result = copyRow(i, batch);
    if (!result) continue;
    if (result->outcome == CopyOutcome::kCopied) {
      copied.push_back(i);
      continue;
    }
    // The user stopped the install: this row and those after it stay for another time.
    if (result->outcome == CopyOutcome::kCancelled) break;
    // The card went: the install ends here, whatever the failure looked like.
    if ((cardGone = cardLost())) break;
    // A failed row stays for another attempt.
    prompter_.message(copyFailureMessage(row.name, row.destination, GetPathAt(i), *result), Icon::kExclamation);
  }
  CopyResult placed;
  placed.outcome = CopyOutcome::kCopied;
  if (!cardGone && !copied.empty()) {
    placed = run({{}, lastDestination, [&batch](CopyControl*) { return putInPlace(batch); }});
    if (placed.outcome != CopyOutcome::kCopied) cardGone = cardLost();
  }
  // A card gone before the last sync has none of the install's files: every row stays. What the
  // batch holds of them goes, as far as the card still takes it, off this thread too.
  if (cardGone) {
    onCard([&] { batch.discard(); });
    std::vector<std::string> left;
    for (const InstallRow& row : rows_) left.push_back(row.name + " -> " + row.destination);
    prompter_.message(installStoppedMessage(left), Icon::kExclamation);
    return 0;
  }
  std::vector<std::string> installed;
  for (const std::size_t i : copied) installed.push_back(rows_[i].name + " -> " + rows_[i].destination);
  if (placed.outcome != CopyOutcome::kCopied) {
    prompter_.message(installFailedMessage(installed, placed.errorNumber), Icon::kExclamation);
    return 0;
  }
  for (auto it = copied.rbegin(); it != copied.rend(); ++it) removeRow(*it);
  if (installed.empty()) return 0;
  prompter_.message(installedMessage(installed), Icon::kInformation);
  if (showCardFolder_) showCardFolder_(lastDestination);
  return installed.size();
}

std::optional<CopyResult> InstallList::copyRow(std::size_t index, platform::ReplacingFileBatch& batch) {
  const InstallRow& row = rows_[index];
  fs::path target;
  bool there = false;
  try {
    onCard([&] {
      target = cardTargetFor(row.destination, row.name);
      there = platform::currentFileSystem()->status(target).kind == platform::EntryKind::kFile;
    });
  } catch (const platform::SystemError& e) {
    CopyResult failed;
    failed.errorNumber = e.errorNumber();
    return failed;
  }
  // The answer acts on the card asked about: the copy goes through the install's hold.
  if (there && prompter_.askYesNo(overwriteQuestion(row.destination + "\\" + target.filename().string())) !=
                   Answer::kYes)
    return std::nullopt;
  return run({row.name, row.destination,
              [source = GetPathAt(index), target, &batch](CopyControl* control) {
                return copyToCard(source, target, control, &batch);
              }});
}

CopyResult InstallList::putInPlace(platform::ReplacingFileBatch& batch) {
  CopyResult result;
  try {
    batch.commit();
    result.outcome = CopyOutcome::kCopied;
  } catch (const platform::SystemError& e) {
    result.errorNumber = e.errorNumber();
  }
  return result;
}

CopyResult InstallList::run(const CopyJob& job) { return runner_ ? runner_(job) : job.work(nullptr); }

void InstallList::onCard(const std::function<void()>& work) {
  std::exception_ptr failure;
  const auto underHold = [&, card = platform::currentCardHold()] {
    try {
      const platform::CardRun held(card);
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  };
  if (cardRunner_)
    cardRunner_(underHold);
  else
    underHold();
  if (failure) std::rethrow_exception(failure);
}

std::string InstallList::holdCardDrive(int mode, std::shared_ptr<const platform::CardHold>& card) {
  card.reset();
  const std::string drive = drives_.GetCardDrive(mode, [&](const std::string& chosen) {
    bool hasEntries = false;
    onCard([&] {
      card = platform::holdCard(chosen.front());
      if (!card || !card->held()) return;
      const platform::CardRun held(card);
      hasEntries = driveRootHasEntries(chosen);
    });
    return hasEntries;
  });
  if (drive.empty()) card.reset();
  return drive;
}

bool InstallList::cardLost() {
  bool lost = false;
  onCard([&] { lost = platform::runCardLost(); });
  return lost;
}

void InstallList::RemoveRows(const std::vector<std::size_t>& selected) {
  if (selected.empty()) {
    prompter_.message(loadString(IDS_SELECT_FILES), Icon::kExclamation);
    return;
  }
  // From the bottom, so that the indexes still to go keep naming their rows.
  std::vector<std::size_t> sorted = selected;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
    if (*it < rows_.size()) removeRow(*it);
  }
}

std::string InstallList::GetPathAt(std::size_t index) const {
  return index < paths_.size() ? paths_[index] : std::string();
}

void InstallList::RemovePathAt(std::size_t index) {
  if (index < paths_.size()) paths_.erase(paths_.begin() + static_cast<std::ptrdiff_t>(index));
}

void InstallList::removeRow(std::size_t index) {
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
  RemovePathAt(index);
}

}  // namespace stowell
