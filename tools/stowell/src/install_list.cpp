#include "install_list.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>

#include "card_path.h"
#include "copy_leftovers.h"
#include "install_messages.h"
#include "palm_file.h"
#include "platform/card_hold.h"
#include "platform/drive_table.h"
#include "platform/file_descriptor.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "platform/system_error.h"
#include "string_ids.h"

namespace stowell {
namespace {

namespace fs = std::filesystem;

// The file system of the card the calling thread runs on, asked for anew at each call. An
// install's batch of files outlives the holds of its card: the card is let go of while a box is
// open and held anew at the answer. Off a run it reaches nothing, so that nothing of the batch
// ever reaches a card by its drive's path.
class CardOfTheRun final : public platform::FileSystem {
 public:
  platform::EntryStatus status(const fs::path& path) const override {
    return held("stat", path)->status(path);
  }
  std::vector<platform::FolderEntry> list(const fs::path& folder) const override {
    return held("list", folder)->list(folder);
  }
  platform::FileSystemSpace space(const fs::path& folder) const override {
    return held("statvfs", folder)->space(folder);
  }
  bool isWriteProtected(const fs::path& folder) const override {
    return held("write probe in", folder)->isWriteProtected(folder);
  }
  std::unique_ptr<platform::ReadableFile> openForRead(const fs::path& path) const override {
    return held("open", path)->openForRead(path);
  }
  std::unique_ptr<platform::WritableFile> openForWrite(const fs::path& path) override {
    return held("create", path)->openForWrite(path);
  }
  bool createFolder(const fs::path& folder) override { return held("mkdir", folder)->createFolder(folder); }
  void rename(const fs::path& from, const fs::path& to) override { held("rename", from)->rename(from, to); }
  bool remove(const fs::path& path) override { return held("unlink", path)->remove(path); }
  bool removeFolder(const fs::path& folder) override { return held("rmdir", folder)->removeFolder(folder); }
  void flushFolder(const fs::path& folder) override { held("sync", folder)->flushFolder(folder); }
  void flushTogether(const std::vector<fs::path>& paths) override {
    held("sync", paths.empty() ? fs::path() : paths.front())->flushTogether(paths);
  }

 private:
  static std::shared_ptr<platform::FileSystem> held(const char* operation, const fs::path& path) {
    if (!platform::currentCardHold())
      throw platform::SystemError(ENOMEDIUM,
                                  std::string(operation) + " " + path.string() + ": no card is held");
    return platform::currentFileSystem();
  }
};

// A hold of no card at drive `letter`: everything through it fails as on a card taken out.
std::shared_ptr<const platform::CardHold> noCardAt(char letter) {
  return std::make_shared<const platform::CardHold>(letter, fs::path(), platform::FileDescriptor(),
                                                    platform::CardHold::Identity{});
}

}  // namespace

// An add or an install, from the card it holds as it begins to its end.
class InstallList::Run {
 public:
  Run(InstallList& list, std::shared_ptr<const platform::CardHold> card, bool install) : list_(list) {
    list_.card_ = std::move(card);
    list_.installing_ = install;
    list_.cardLeft_ = false;
  }
  ~Run() {
    list_.card_.reset();
    list_.installing_ = false;
    list_.cardLeft_ = false;
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

 private:
  InstallList& list_;
};

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

InstallList::InstallList(CAssocTable& table, CardDriveFinder& drives, Prompter& prompter)
    : table_(table), drives_(drives), prompter_(prompter) {}

void InstallList::AddInstallFile(const std::string& path) {
  // The questions about the file's card folder are about the card in the drive as they are asked.
  std::shared_ptr<const platform::CardHold> card;
  const std::string drive = holdCardDrive(quiet_ ? kQuiet : kInteractive, card);
  if (drive.empty()) {
    quiet_ = true;
    return;
  }
  // This thread reads nothing of the card: the hold is only handed to the card work it asks for.
  const Run held(*this, std::move(card), false);
  std::string destination;
  if (ResolveDestination(path, drive, destination) == 1) return;
  const std::string name = fileNameOf(path);
  for (const InstallRow& row : rows_) {
    if (equalsIgnoringAsciiCase(row.name, name)) {
      tell(name + loadString(IDS_ALREADY_LISTED), Icon::kExclamation, destination);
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
    tell(loadString(IDS_NOT_PALM), Icon::kExclamation, drive);
    return 1;
  }
  const std::string creator = readCreatorId(path);
  table_.SetCurrentFile(fileNameOf(path));
  // An unknown creator asks the user for its folder in a dialog of its own.
  std::string folder;
  if (table_.Contains(creator))
    folder = table_.LookupFolder(creator);
  else
    offCard(drive, [&] { folder = table_.LookupFolder(creator); });
  if (folder.empty()) return 1;
  destination = normalCardPath(drive + folder);

  int r = CheckDestFolder(destination);
  while (r == 0) {
    if (ask(fileNameOf(path) + loadString(IDS_CANCEL_ASK), destination) == Answer::kYes) return 1;
    r = CheckDestFolder(destination);
  }
  if (r == 1) return 0;
  while (ask(loadString(IDS_RETRY_ASK), destination) == Answer::kYes) {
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
    tell(loadString(IDS_FILE_EXISTS) + destination, Icon::kExclamation, destination);
  }
  return CreateFolderPrompt(destination);
}

int InstallList::CreateFolderPrompt(const std::string& destination) {
  Answer answer = Answer::kNo;
  const CardAtAnswer card =
      offCard(destination, [&] { answer = prompter_.askYesNo(loadString(IDS_CREATE_FOLDER) + destination); });
  if (answer != Answer::kYes) return 0;
  // The folder is made only on the card the question was about.
  if (card != CardAtAnswer::kSame) {
    tell(folderNotMadeMessage(card), Icon::kExclamation, destination);
    return 2;
  }
  int error = 0;
  try {
    onCard([&] {
      const auto files = platform::currentFileSystem();
      const fs::path folder = platform::resolveWindowsPath(destination);
      // A folder that is there already was not made: the user hears that it could not be.
      if (!files->createFolder(folder)) {
        error = EISDIR;
        return;
      }
      // The folder the user agreed to is on the card once its parent's entries are.
      files->flushFolder(folder.parent_path());
    });
  } catch (const platform::SystemError& e) {
    error = e.errorNumber();
  }
  if (error == 0) return 1;
  tell(folderNotMadeMessage(destination, error), Icon::kExclamation, destination);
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
  // What the user is told once the install has let go of its card.
  std::string told;
  Icon icon = Icon::kExclamation;
  std::size_t installedCount = 0;
  std::string lastDestination;
  {
    const Run held(*this, std::move(card), true);
    const std::vector<AssocRecord> folders = table_.records();
    onCard([&] { sweepCopyLeftovers(drive, folders); });

    // The files copied wait in the batch, whole under their temporary names, and their rows in
    // the list, until they are all put in place at the end.
    platform::ReplacingFileBatch batch(std::make_shared<CardOfTheRun>());
    std::vector<std::size_t> copied;
    bool cardGone = false;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (stopped_) break;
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
      tell(copyFailureMessage(row.name, row.destination, GetPathAt(i), *result), Icon::kExclamation,
           row.destination);
    }
    // The program ends: as from a card pulled now, none of the files takes its name, and nobody
    // is told. What the batch holds goes as far as the card takes it; the rest the next install
    // or look at the card sweeps.
    if (stopped_) {
      onCard([&] { batch.discard(); });
      return 0;
    }
    cardGone = cardGone || cardLeft_;
    CopyResult placed;
    placed.outcome = CopyOutcome::kCopied;
    if (!cardGone && !copied.empty()) {
      placed = run({{}, lastDestination, [this, &batch](CopyControl*) { return putInPlace(batch); }});
      if (stopped_) return 0;
      if (placed.outcome != CopyOutcome::kCopied) cardGone = cardLost();
    }
    // A card gone before the last sync has none of the install's files: every row stays. What
    // the batch holds of them goes, as far as the card still takes it, off this thread too; on a
    // card a box found gone or changed it stays, for the next look at that card to sweep.
    if (cardGone) {
      onCard([&] { batch.discard(); });
      std::vector<std::string> left;
      for (const InstallRow& row : rows_) left.push_back(row.name + " -> " + row.destination);
      told = installStoppedMessage(left);
    } else {
      std::vector<std::string> installed;
      for (const std::size_t i : copied) installed.push_back(rows_[i].name + " -> " + rows_[i].destination);
      if (placed.outcome != CopyOutcome::kCopied) {
        told = installFailedMessage(installed, placed.errorNumber);
      } else {
        for (auto it = copied.rbegin(); it != copied.rend(); ++it) removeRow(*it);
        installedCount = installed.size();
        if (installedCount > 0) {
          told = installedMessage(installed);
          icon = Icon::kInformation;
        }
      }
    }
  }
  if (!told.empty()) prompter_.message(told, icon);
  if (installedCount > 0 && showCardFolder_) showCardFolder_(lastDestination);
  return installedCount;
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
  // The answer acts on the card asked about: the copy goes through the install's hold, taken anew
  // at the answer, and no further once another card is found there.
  const std::string existing = row.destination + "\\" + target.filename().string();
  if (there && (ask(overwriteQuestion(existing), existing) != Answer::kYes || cardLeft_)) return std::nullopt;
  return run({row.name, row.destination,
              [source = GetPathAt(index), target, &batch](CopyControl* control) {
                return copyToCard(source, target, control, &batch);
              }});
}

CopyResult InstallList::putInPlace(platform::ReplacingFileBatch& batch) {
  CopyResult result;
  // An end of the program during the first sync, on a card that answers in the end, keeps every
  // file under its temporary name: once the names are taken, they all are.
  struct Stopped {};
  try {
    batch.commit({}, [this] {
      if (stopped_) throw Stopped{};
    });
    result.outcome = CopyOutcome::kCopied;
  } catch (const platform::SystemError& e) {
    result.errorNumber = e.errorNumber();
  } catch (const Stopped&) {
    result.outcome = CopyOutcome::kCancelled;
  }
  return result;
}

CopyResult InstallList::run(const CopyJob& job) {
  // The runner's thread adopts the hold of the install.
  const platform::CardRun held(card_);
  return runner_ ? runner_(job) : job.work(nullptr);
}

void InstallList::onCard(const std::function<void()>& work) {
  std::exception_ptr failure;
  const auto underHold = [&, card = card_ ? card_ : platform::currentCardHold()] {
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
    // Nothing is held while the user is told there is no card.
    if (!hasEntries) card.reset();
    return hasEntries;
  });
  if (drive.empty()) card.reset();
  return drive;
}

bool InstallList::cardLost() {
  if (cardLeft_) return true;
  bool lost = false;
  onCard([&] { lost = platform::runCardLost(); });
  return lost;
}

CardAtAnswer InstallList::offCard(const std::string& about, const std::function<void()>& box) {
  if (!card_) {
    box();
    return CardAtAnswer::kSame;
  }
  const char letter = card_->letter();
  const CardAtAnswer found = boxOffCard(card_, about, box, cardRunner_);
  if (installing_ && (cardLeft_ || found != CardAtAnswer::kSame)) {
    cardLeft_ = true;
    card_ = noCardAt(letter);
  }
  return found;
}

void InstallList::tell(const std::string& text, Icon icon, const std::string& about) {
  offCard(about, [&] { prompter_.message(text, icon); });
}

Answer InstallList::ask(const std::string& text, const std::string& about) {
  Answer answer = Answer::kNo;
  offCard(about, [&] { answer = prompter_.askYesNo(text); });
  return answer;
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
