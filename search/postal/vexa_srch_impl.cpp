/*
 * Fills the prefecture, city and town lists and answers postal code lookups from one shared
 * database. Every such call first builds an Operation, which holds the operation lock, marks the
 * engine busy and loads the data if needed, so the calls run one after another. The lists depend
 * on each other: the town list uses the prefecture stored by the last city list. Initialize
 * creates the idle event, and Finalize waits on it before dropping it.
 */
#include "postal/vexa_srch_impl.h"

#include <QApplication>
#include <QComboBox>
#include <QThread>
#include <chrono>
#include <thread>

#include "platform/ui/cp932_text.h"
#include "postal/postal_text.h"
#include "postal/postal_words.h"

namespace {

// The wait cursor for the length of a scope, shown only on the user-interface thread (an
// operation that another thread runs has no cursor to change).
class WaitCursor {
 public:
  // The decision is stored, so the destructor restores exactly when the constructor has set a
  // cursor. Qt keeps override cursors on a stack, so nested guards are fine as long as each set
  // has its restore.
  WaitCursor() : shown_(onUiThread()) {
    if (shown_) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~WaitCursor() {
    if (shown_) QApplication::restoreOverrideCursor();
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  static bool onUiThread() {
    // The cast yields null without an application object or with one that has no widgets; it must
    // come first, because the thread comparison dereferences the instance.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
  }
  bool shown_;
};

void resetCombo(QComboBox* combo) {
  if (combo) combo->clear();
}

void addToCombo(QComboBox* combo, const std::string& cp932) {
  if (combo) combo->addItem(platform::ui::fromCp932(cp932));
}

}  // namespace

// The frame of every list and lookup operation: the idle event is reset while it runs (and set
// again however it ends), and the database is loaded before the first one does its work.
class VexaSrchImpl::Operation {
 public:
  // operationLock_ is taken first and idleLock_ only briefly inside it, just to copy the pointer.
  // Holding idleLock_ longer would block IsIdle and Finalize for the whole operation.
  explicit Operation(VexaSrchImpl& engine) : lock_(engine.operationLock_) {
    {
      std::lock_guard idleLock(engine.idleLock_);
      idle_ = engine.idle_;
    }
    if (idle_) idle_->reset();
    {
      WaitCursor cursor;
      engine.loadOnce();
    }
  }
  ~Operation() {
    // The destructor body runs before the members are destroyed, so the event is set while
    // operationLock_ is still held. The own shared pointer keeps the event alive even if Finalize
    // has dropped the engine's.
    if (idle_) idle_->set();
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
  std::shared_ptr<platform::Event> idle_;
};

VexaSrch& VexaSrch::GetSoleInstance() {
  static VexaSrchImpl engine(PostalDatabase::GetSoleInstance());
  return engine;
}

// Runs only from the Operation constructor, under operationLock_, so two first callers cannot both
// load.
void VexaSrchImpl::loadOnce() {
  if (loaded_) return;
  // Once per process, even when the files are missing: the tables then stay empty.
  loaded_ = true;
  EnsurePostalData();
  LoadPostalDatabase(database_, PostalDataPath());
}

int VexaSrchImpl::Initialize() {
  InitializePostalFolder();
  // Clearing the flag makes the next operation load the data again.
  loaded_ = false;
  auto idle = std::make_shared<platform::Event>(platform::Event::Reset::Manual, false);
  // The event is set before it is published, so a Finalize with no operation in between does not
  // wait.
  idle->set();
  std::lock_guard lock(idleLock_);
  idle_ = std::move(idle);
  return 1;
}

void VexaSrchImpl::Finalize() {
  std::shared_ptr<platform::Event> idle;
  {
    std::lock_guard lock(idleLock_);
    idle = idle_;
  }
  if (!idle) return;
  // Works on a copy of the pointer without holding idleLock_, so IsIdle and new operations are not
  // blocked during the wait.
  while (idle->wait(5) != platform::WaitResult::Signalled) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard lock(idleLock_);
  idle_.reset();
}

bool VexaSrchImpl::IsIdle() const {
  std::lock_guard lock(idleLock_);
  return idle_ && idle_->isSet();
}

int VexaSrchImpl::SetBusy(int) {
  WaitCursor cursor;
  return 1;
}

int VexaSrchImpl::IsAvailable() { return 1; }

void VexaSrchImpl::FillPrefectureCombo(QComboBox* combo) {
  Operation operation(*this);
  resetCombo(combo);
  for (int prefecture = 0; prefecture < PostalDatabase::kPrefectureCount; ++prefecture) {
    std::string name;
    database_.GetPrefectureName(prefecture, name);
    addToCombo(combo, name);
  }
}

void VexaSrchImpl::FillCityCombo(QComboBox* combo, int prefecture) {
  Operation operation(*this);
  // Stored even when out of range, since FillTownCombo reads it; such a value just leaves the city
  // list empty.
  currentPrefecture_ = prefecture;
  resetCombo(combo);
  const int count = prefecture >= 0 && prefecture < PostalDatabase::kPrefectureCount
                        ? database_.GetCityCount(prefecture)
                        : 0;
  for (int city = 0; city < count; ++city) {
    std::string name;
    if (database_.GetCityName(prefecture, city, name)) addToCombo(combo, name);
  }
}

void VexaSrchImpl::FillTownCombo(QComboBox* combo, int city) {
  Operation operation(*this);
  currentCity_ = city;
  resetCombo(combo);
  townList_.clear();
  // A negative result counts as failure, and whatever was read up to then is discarded.
  if (database_.ReadTownList(currentPrefecture_, city, townList_) < 0) townList_.clear();
  // Combo rows do not match townList_ by index: one record can give several names or none.
  for (const std::string& name : ChoosableTownNames(townList_)) addToCombo(combo, name);
}

std::vector<std::string> VexaSrchImpl::ChoosableTownNames(const std::vector<TownRecord>& towns) {
  namespace w = postal::words;
  std::vector<std::string> names;
  for (const TownRecord& town : towns) {
    const std::string& name = town.townName;
    // Only the first detail is examined, and only for the floor word; the other words are looked
    // for in the name.
    const std::string detail = town.townDetails.empty() ? std::string() : town.townDetails.front();
    if (name == w::kNotListed) continue;
    bool leftOut = postal::containsText(detail, w::kFloor);
    for (const char* word : {w::kBuilding, w::kTower, w::kNumberFollows, w::kParenClose, w::kBreakwater,
                             w::kPremises, w::kParenOpen}) {
      leftOut = leftOut || postal::containsText(name, word);
    }
    if (leftOut) continue;
    // Such a record is replaced by its numbered blocks; if its second text holds no number, it
    // offers nothing.
    if (postal::containsText(name, w::kChiwari)) {
      std::vector<std::string> blocks;
      PostalDatabase::MakeBlockNames(name, town.townSecondText, blocks);
      names.insert(names.end(), blocks.begin(), blocks.end());
      continue;
    }
    for (std::string& piece : postal::splitText(name, w::kComma)) {
      if (!piece.empty()) names.push_back(std::move(piece));
    }
  }
  return names;
}

bool VexaSrchImpl::FindAddress(const std::string& postalCode, std::vector<std::string>& texts) {
  WaitCursor cursor;
  Operation operation(*this);
  // The caller's vector may already hold texts, so success means that this call made it longer.
  const std::size_t before = texts.size();
  int sevenDigits = 0;
  database_.FindByPostalCode(postalCode, sevenDigits, texts);
  return texts.size() > before;
}

bool VexaSrchImpl::FindAddress2(const std::string& postalCode, std::string& text) {
  WaitCursor cursor;
  Operation operation(*this);
  // Asking for the same code again reuses the last answer instead of reading zip.dat once more.
  if (postalCode != lastCode_ || lastTexts_.empty()) {
    lastTexts_.clear();
    int sevenDigits = 0;
    database_.FindByPostalCode(postalCode, sevenDigits, lastTexts_);
    lastCode_ = postalCode;
  }
  if (lastTexts_.empty()) return false;
  text = lastTexts_.front();
  return true;
}
