// The card drive's part of the export manager: the remembered drive, a change of drive, a card
// coming or going, passed on to the map and search-data exporters, the looks at the card drive
// that tell it, and the questions asked about the card.

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "convoya/export_messages.h"
#include "convoya/map_export.h"
#include "convoya/search_export.h"
#include "data_export_manager_impl.h"
#include "dialogs/export_progress_dialog.h"
#include "drive/card_drive.h"
#include "drive/card_identity.h"
#include "drive/card_look.h"
#include "manager/card_looker.h"
#include "orlique/app_services.h"
#include "panel/data_export_panel.h"
#include "platform/drive_table.h"
#include "platform/registry.h"
#include "platform/ui/messages.h"

namespace convoya {

namespace {

constexpr char kSection[] = "DataExportMgr";
constexpr char kDriveValue[] = "CLDrive";
// The mount folder the letter named, kept beside it.
constexpr char kDriveFolderValue[] = "CLDriveFolder";

std::string sectionPath() { return Orlique::GetAppRootKey() + "\\" + kSection; }

// A look the program waits for shows the card-reading wait dialog once it takes this long: a
// quick one shows nothing.
constexpr int kSlowLookMs = 300;

}  // namespace

void DataExportManagerImpl::LoadCardDrive() {
  try {
    platform::RegistryKey key =
        platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, sectionPath());
    const std::optional<platform::RegistryValue> value = key.value(kDriveValue);
    if (value && value->data.size() <= 4) {
      std::uint32_t stored = 0;
      for (std::size_t i = 0; i < value->data.size(); ++i)
        stored |= std::uint32_t(static_cast<unsigned char>(value->data[i])) << (8 * i);
      drive_ = static_cast<char>(stored & 0xFF);
    } else {
      key.setDword(kDriveValue, static_cast<unsigned char>(drive_.load()));
    }
    driveFolder_ = key.string(kDriveFolderValue).value_or("");
  } catch (const std::exception&) {
    // Registry errors are not reported: the drive stays as it is.
  }
}

void DataExportManagerImpl::SaveCardDrive() {
  try {
    platform::RegistryKey key =
        platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, sectionPath());
    key.setDword(kDriveValue, static_cast<unsigned char>(drive_.load()));
    if (drive_ && !driveFolder_.empty())
      key.setString(kDriveFolderValue, driveFolder_);
    else
      key.deleteValue(kDriveFolderValue);
  } catch (const std::exception&) {
  }
}

bool DataExportManagerImpl::DriveNamesItsFolder() const {
  if (!drive_ || driveFolder_.empty()) return true;
  const std::optional<platform::DriveInfo> drive = platform::currentDrives().find(drive_);
  // A drive that is not there at all (a card reader unplugged) stays the card drive, absent.
  if (!drive) return true;
  return drive->root == driveFolder_;
}

char DataExportManagerImpl::LetterOfCardFolder() const {
  if (!drive_ || driveFolder_.empty()) return 0;
  const platform::DriveTable drives = platform::currentDrives();
  for (const platform::DriveInfo& drive : drives.drives())
    if (drive.root == driveFolder_) return drive.letter;
  return 0;
}

// The card drive and its folder are kept as they change: a program whose end is cut short (a card
// that no longer answers) still has them at its next start.
void DataExportManagerImpl::MoveCardDrive(char letter) {
  drive_ = letter;
  SaveCardDrive();
}

void DataExportManagerImpl::ForgetCardDrive() {
  drive_ = 0;
  driveFolder_.clear();
  SaveCardDrive();
}

void DataExportManagerImpl::SetCardDrive(char letter, bool present) {
  const std::optional<platform::DriveInfo> drive = platform::currentDrives().find(letter);
  if (drive && !drive->root.empty())
    driveFolder_ = drive->root.string();
  else if (letter != drive_)
    driveFolder_.clear();
  drive_ = letter;
  SaveCardDrive();
  cardPresent_ = present;
  cardReadIn();
  discKindConflict_ = 0;
  // The card read changes from here: a look made before tells nothing of it.
  ++cardEpoch_;
  ++readingIn_;
  if (present) ShowWaitDialog(kWaitReadingCard);
  if (panel_) {
    panel_->ShowDriveIcon(letter);
    panel_->RefreshCapacity();
  }
  // They read the card off this thread, and go on with what they read as it is handled.
  if (SearchExport* search = currentSearchExport()) search->SetCardDrive(letter, present);
  if (MapExport* map = currentMapExport()) map->SetCardelDrive(letter, present);
  told_ = {letter, present};
  knownCard_.reset();
  looks().after([this, present] {
    --readingIn_;
    // Taken as the exporters left it: their first look may have put right a write cut off there.
    if (present) identifyTheCardRead(nullptr, false);
    if (present) HideWaitDialog();
    lookIfWanted();
  });
}

void DataExportManagerImpl::chooseCardDrive(char letter, bool present) {
  // A drive chosen anew resets what the exporters hold: what the user reserved for the card read
  // is not kept for whatever card the drive holds.
  const bool releasing = present && reservationsHeld();
  SetCardDrive(letter, present);
  if (releasing) tellReservationsReleased(kReservationsReleasedForAnotherDrive);
}

int DataExportManagerImpl::OnCardRemoved(char letter) {
  if (!cardPresent_) return 0;
  cardPresent_ = false;
  cardReadIn();
  if (panel_) {
    panel_->ShowDriveIcon(letter);
    panel_->RefreshCapacity();
  }
  // While a run works on the card, its step meets the missing card and ends with its error;
  // resetting the exporters under it would pull the converter away from a running write.
  if (cardInUse()) return 0;  // the exporters hear of it after the run
  if (told_.cardIn) passCardRemoval(told_.letter);
  return 0;
}

void DataExportManagerImpl::OnCardInserted(char letter) {
  if (!cardCameIn(letter)) return;
  // Which card came is looked at off this thread, and passed on once known.
  looks().start([letter]() -> CardLooker::Look {
    return [letter](const std::atomic<bool>& stop) -> CardLooker::Handle {
      CardLook look = LookAtCard(letter, CardLookDepth::kManagement, &stop);
      return [look = std::move(look)] {
        DataExportManagerImpl& manager = instance();
        if (manager.drive_ == look.letter && manager.cardPresent_ && !manager.cardInUse())
          manager.passCardInsertion(look.letter, look);
      };
    };
  });
}

void DataExportManagerImpl::OnCardInserted(char letter, const CardLook& look) {
  if (cardCameIn(letter)) passCardInsertion(letter, look);
}

bool DataExportManagerImpl::cardCameIn(char letter) {
  if (cardPresent_) return false;
  cardPresent_ = true;
  cardReadIn();
  discKindConflict_ = 0;
  if (panel_) {
    panel_->ShowDriveIcon(letter);
    panel_->RefreshCapacity();
  }
  return !cardInUse();  // while a run works on the card, the exporters hear of it after the run
}

void DataExportManagerImpl::followTheCardFolder() {
  const char letter = drive_;
  if (const char moved = LetterOfCardFolder(); letter && moved && moved != letter) {
    MoveCardDrive(moved);
    if (panel_) panel_->ShowDriveIcon(moved);
  }
}

bool DataExportManagerImpl::CardChanged(char letter, const CardLook& look) {
  // While a run works on the card, what it holds changes under the run: the exporters hear of any
  // change after it (catchUpWithTheCard).
  if (!cardPresent_ || cardInUse()) return false;
  // A card that cannot be read now is left as it is: no run starts on it (cardForRun), and the
  // next look tells.
  if (!look.card) return false;
  if (told_.cardIn && told_.letter == letter && IsSameCard(look.card, knownCard_)) return false;
  const bool another = passCardInsertion(letter, look);
  if (another) {
    discKindConflict_ = 0;
    if (panel_) panel_->RefreshCapacity();
  }
  return another;
}

bool DataExportManagerImpl::CardAbsentAt(const CardLook& look) const {
  return !look.holdsCard || (look.letter == drive_ && !DriveNamesItsFolder());
}

bool DataExportManagerImpl::cardInUse() const {
  return modalTask_ || runCard_ || isRunning() || (panel_ && panel_->GetProgressDialog()->isVisible());
}

// The exporters keep what is reserved while the card is out: the next card decides.
void DataExportManagerImpl::passCardRemoval(char letter) {
  told_.cardIn = false;
  if (SearchExport* search = currentSearchExport()) search->OnCardRemoved(letter);
  if (MapExport* map = currentMapExport()) map->OnCardRemoved(letter);
}

// The card the exporters read came back, or is at another letter now (letters move when a disk
// comes or goes): they read it again there and the reservations stand, so that a write cut off
// by the pull can be repeated. Any other card (or one that cannot be identified) resets them, as
// a new drive does: reservations kept for another card would be written to it.
bool DataExportManagerImpl::passCardInsertion(char letter, const CardLook& look) {
  const bool same = IsSameCard(look.card, knownCard_);
  if (same && told_.cardIn && told_.letter == letter) return false;
  const bool releasing = !same && reservationsHeld();
  // The card read changes from here, while the exporters read it: a look made before tells
  // nothing of it, whenever it is handled.
  ++cardEpoch_;
  ++readingIn_;
  ShowWaitDialog(kWaitReadingCard);
  if (same) {
    if (SearchExport* search = currentSearchExport()) search->OnCardInserted(letter);
    if (MapExport* map = currentMapExport()) map->OnCardInserted(letter);
  } else {
    ++cardChanges_;
    cardReadIn();
    if (told_.cardIn) passCardRemoval(told_.letter);
    if (SearchExport* search = currentSearchExport()) search->SetCardDrive(letter, true);
    if (MapExport* map = currentMapExport()) map->SetCardelDrive(letter, true);
  }
  told_ = {letter, true};
  knownCard_.reset();
  looks().after([this, hold = look.hold, releasing] {
    --readingIn_;
    // As the exporters left it after their reads: the card the look found, identified whole.
    identifyTheCardRead(hold, false);
    HideWaitDialog();
    lookIfWanted();
  });
  if (releasing) tellReservationsReleased(kReservationsReleasedForAnotherCard);
  return !same;
}

bool DataExportManagerImpl::reservationsHeld() const {
  MapExport* map = currentMapExport();
  SearchExport* search = currentSearchExport();
  return (map && map->HasPendingChanges()) ||
         (search && (search->HasAddrSrchDataWork() || search->HasInstSrchDataWork()));
}

void DataExportManagerImpl::tellReservationsReleased(platform::ui::WPARAM why) {
  ++reservationsReleased_;
  // Told once the exporters have read the card in their place.
  looks().after([this, why] { platform::ui::sendMessage(mainWindow(), UM_CARD_REMOVED, why, 0); });
}

void DataExportManagerImpl::identifyTheCardRead(std::shared_ptr<const platform::CardHold> hold,
                                                bool afterRun) {
  // Made before any look asked for already: those are compared with the card it identifies.
  const unsigned epoch = cardEpoch_;
  looks().start(
      [this, hold = std::move(hold), afterRun, epoch]() -> CardLooker::Look {
        const char letter = told_.letter;
        return [hold, afterRun, epoch, letter](const std::atomic<bool>& stop) -> CardLooker::Handle {
          std::optional<CardIdentity> card = hold ? IdentifyHeldCard(*hold, &stop)
                                                  : LookAtCard(letter, CardLookDepth::kWholeCard, &stop).card;
          return [card = std::move(card), afterRun, epoch]() mutable {
            DataExportManagerImpl& manager = instance();
            if (epoch != manager.cardEpoch_) return;  // the card read changed again since
            if (afterRun) {
              if (!card || !manager.knownCard_) return;
              card->serial = manager.knownCard_->serial;
            }
            manager.knownCard_ = std::move(card);
          };
        };
      },
      true);
}

void DataExportManagerImpl::cardReadIn() {
  ++cardsReadIn_;
  writeTest_ = WriteTest::kUnknown;
  writeTestAsked_ = false;
}

void DataExportManagerImpl::catchUpWithTheCard() {
  if (!cardPresent_) {
    if (told_.cardIn) passCardRemoval(told_.letter);
    return;
  }
  // Taken out and put back, another card put in, or the card's letter moved while the run worked:
  // the next look tells, as the presence poll's does.
  lookAtTheCard();
}

// --- The looks -------------------------------------------------------------------------------

CardLooker& DataExportManagerImpl::looks() {
  if (!looks_) {
    looks_ = std::make_unique<CardLooker>();
    // A look the presence poll asked for while others ran is made once they are done.
    looks_->whenIdle([this] {
      if (pollWanted_) lookAtTheCard();
    });
  }
  return *looks_;
}

void DataExportManagerImpl::lookAtTheCard() {
  if (!looks().idle() || readingIn_) {
    pollWanted_ = true;
    return;
  }
  pollWanted_ = false;
  looks().start([this]() -> CardLooker::Look {
    followTheCardFolder();
    const char letter = drive_;
    if (!letter) return {};
    const unsigned epoch = cardEpoch_;
    // A card in use changes under its run: only whether it is there is asked then.
    const CardLookDepth depth = cardInUse() ? CardLookDepth::kPresence : CardLookDepth::kManagement;
    return [letter, epoch, depth](const std::atomic<bool>& stop) -> CardLooker::Handle {
      CardLook look = LookAtCard(letter, depth, &stop);
      return [look = std::move(look), epoch] { instance().onPollLook(look, epoch); };
    };
  });
}

void DataExportManagerImpl::lookIfWanted() {
  if (pollWanted_ && looks().idle()) lookAtTheCard();
}

void DataExportManagerImpl::onPollLook(const CardLook& look, unsigned epoch) {
  // Made before the card read changed, or at a letter that is not the card drive's now: it tells
  // nothing of the card now, and the poll looks again.
  if (epoch != cardEpoch_ || look.letter != drive_) {
    pollWanted_ = true;
    return;
  }
  if (panel_)
    panel_->onCardLooked(look);
  else
    onCardLookedWithoutPanel(look);
  // The same card, holding a write of the map side's cut off that waits until the card stands still:
  // the map side looks at it again now, and puts it right once it has stood still long enough. So it
  // does when the card's map folders changed by hand since it was read (a tile taken off or put in):
  // the marks follow the card.
  const bool changedByHand = look.card && knownCard_ && look.card->mapFolder != knownCard_->mapFolder;
  if (epoch == cardEpoch_ && look.holdsCard && !CardAbsentAt(look) && cardPresent_ && told_.cardIn &&
      told_.letter == look.letter && !cardInUse())
    if (MapExport* map = currentMapExport(); map && (map->WaitsForTheCardToStandStill() || changedByHand))
      readTheMapSideAgain(look);
}

void DataExportManagerImpl::readTheMapSideAgain(const CardLook& look) {
  // The card read may change from here (the put-right): a look made before tells nothing of it.
  ++cardEpoch_;
  ++readingIn_;
  if (MapExport* map = currentMapExport()) map->OnCardInserted(look.letter);
  knownCard_.reset();
  looks().after([this, hold = look.hold] {
    --readingIn_;
    // As the map side left it, identified whole, so that the next look does not take the card put
    // right for another.
    identifyTheCardRead(hold, false);
    lookIfWanted();
  });
}

void DataExportManagerImpl::onCardLookedWithoutPanel(const CardLook& look) {
  // No export bar (no map open): nothing polls, and the card-absent flag is the manager's own.
  if (CardAbsentAt(look))
    OnCardRemoved(look.letter);
  else if (!cardPresent_)
    OnCardInserted(look.letter, look);
  else
    CardChanged(look.letter, look);
}

void DataExportManagerImpl::seeTheCardNow() {
  lookAtTheCard();
  settleLooks();
}

void DataExportManagerImpl::settleLooks() {
  looks().waitUntil([this] { return looks().idle() && !pollWanted_; });
}

bool DataExportManagerImpl::cardWorkSettled() {
  return !cardInUse() && !runEndWaiting_ && looks().idle() && !pollWanted_;
}

void DataExportManagerImpl::testTheCard(std::shared_ptr<const platform::CardHold> hold) {
  // The test is of the card read in now: once another is read in (or the card goes), what it
  // finds is of no card the program knows.
  const unsigned readIn = cardsReadIn_;
  writeTestAsked_ = true;
  writeTestAskedAt_ = looks().stops();
  looks().start([this, hold = std::move(hold), readIn]() -> CardLooker::Look {
    const char letter = drive_;
    if (!letter || readIn != cardsReadIn_) {
      if (readIn == cardsReadIn_) writeTestAsked_ = false;
      return {};
    }
    return [hold, letter, readIn](const std::atomic<bool>&) -> CardLooker::Handle {
      // Without the look's hold, the card in the drive now is held for the test.
      const std::shared_ptr<const platform::CardHold> card =
          hold ? hold : LookAtCard(letter, CardLookDepth::kPresence).hold;
      const bool isProtected = TestHeldCardWriteProtected(card) != 0;
      return [isProtected, readIn] {
        DataExportManagerImpl& manager = instance();
        if (manager.cardsReadIn_ != readIn) return;
        manager.SetWriteProtected(isProtected);
        manager.writeTestAsked_ = false;
        if (isProtected) platform::ui::sendMessage(manager.mainWindow(), UM_CARD_WRITE_PROTECTED, 0, 0);
      };
    };
  });
}

void DataExportManagerImpl::beginSlowRead() {
  // Waits the looks' end dropped are over.
  if (slowReadsAt_ != looks().stops()) {
    slowReads_ = 0;
    slowReadsAt_ = looks().stops();
  }
  if (slowReads_++ > 0) return;
  if (!slowRead_) {
    slowRead_ = std::make_unique<QTimer>();
    slowRead_->setSingleShot(true);
    QObject::connect(slowRead_.get(), &QTimer::timeout, [this] {
      // A dialog already up (the card read this wait is a part of) stays as it is.
      if (slowReads_ == 0 || waitDialog_) return;
      ShowWaitDialog(kWaitReadingCard);
      slowReadShown_ = true;
    });
  }
  slowRead_->start(kSlowLookMs);
}

void DataExportManagerImpl::endSlowRead() {
  if (slowReads_ == 0 || --slowReads_ > 0) return;
  if (slowRead_) slowRead_->stop();
  if (std::exchange(slowReadShown_, false)) HideWaitDialog();
}

void DataExportManagerImpl::whenWriteTestKnown(std::function<void(WriteTestWait)> known) {
  if (!cardPresent_) return known(WriteTestWait::kNoCard);
  if (writeTest_ != WriteTest::kUnknown)
    return known(writeTest_ == WriteTest::kWritable ? WriteTestWait::kWritable : WriteTestWait::kProtected);
  // A card read in meanwhile is waited for in turn: its own test comes, or is asked for here.
  struct Waiting {
    std::function<void(WriteTestWait)> known;
    std::function<void()> again;
  };
  auto waiting = std::make_shared<Waiting>();
  waiting->known = std::move(known);
  beginSlowRead();
  waiting->again = [this, waiting] {
    if (!writeTestAsked_ || writeTestAskedAt_ != looks().stops()) testTheCard(nullptr);
    // Once the test asked for before it has been handled.
    looks().after([this, waiting] {
      if (cardPresent_ && writeTest_ == WriteTest::kUnknown) return waiting->again();
      endSlowRead();
      const std::function<void(WriteTestWait)> known = std::move(waiting->known);
      waiting->again = nullptr;
      if (!cardPresent_) return known(WriteTestWait::kNoCard);
      // The test that came back while the write waited has told the user already.
      known(writeTest_ == WriteTest::kWritable ? WriteTestWait::kWritable : WriteTestWait::kProtectedTold);
    });
  };
  waiting->again();
}

void DataExportManagerImpl::readOffTheWindowThread(std::function<void()> read, std::function<void()> then) {
  beginSlowRead();
  looks().work([read = std::move(read)](const std::atomic<bool>&) { read(); },
               [this, then = std::move(then)] {
                 endSlowRead();
                 if (then) then();
               });
}

void readOffTheWindowThread(std::function<void()> read, std::function<void()> then) {
  QCoreApplication* app = QCoreApplication::instance();
  // Without an event loop to go on from, or off the window's thread already, the read is made here.
  if (!app || QThread::currentThread() != app->thread()) {
    read();
    if (then) then();
    return;
  }
  DataExportManagerImpl::instance().readOffTheWindowThread(std::move(read), std::move(then));
}

void DataExportManagerImpl::lookThenGoOn(CardLookDepth depth,
                                         std::function<void(std::optional<CardLook>)> then) {
  beginSlowRead();
  looks().start([this, depth, then = std::move(then)]() -> CardLooker::Look {
    followTheCardFolder();
    const char letter = drive_;
    const unsigned epoch = cardEpoch_;
    return [this, letter, epoch, depth, then](const std::atomic<bool>& stop) -> CardLooker::Handle {
      CardLook look = LookAtCard(letter, depth, &stop);
      // The room on the card a run starts on, shown as the run begins: measured on the card the
      // look holds, never by the drive's path, which leads nowhere once the card is pulled.
      if (depth == CardLookDepth::kWholeCard && look.holdsCard) look.freeKB = HeldFreeSpaceKB(look.hold);
      return [this, look = std::move(look), epoch, then]() mutable {
        endSlowRead();
        std::optional<CardLook> seen;
        if (epoch == cardEpoch_) seen = std::move(look);
        then(std::move(seen));
      };
    };
  });
}

void DataExportManagerImpl::cardForRun(std::function<void(CardForRun)> then, int looksLeft) {
  // A few looks at most: a card put back, or at another letter now, is read again first.
  if (looksLeft <= 0) return then({});
  lookThenGoOn(CardLookDepth::kWholeCard, [this, then = std::move(then),
                                           looksLeft](std::optional<CardLook> seen) mutable {
    // Made before the card read changed: looked at again.
    if (!seen) return cardForRun(std::move(then), looksLeft - 1);
    if (!CardAbsentAt(*seen) && cardPresent_ && told_.cardIn && told_.letter == seen->letter &&
        IsSameWholeCard(seen->card, knownCard_)) {
      if (panel_ && seen->freeKB) panel_->freeSpaceMeasured(cardsReadIn_, *seen->freeKB);
      return then({RunCard::kRead, std::move(seen->hold), std::move(seen->card)});
    }
    // Handled as the presence poll's look: taken out, put back, moved, or another card.
    const unsigned changes = cardChanges_;
    if (panel_)
      panel_->onCardLooked(*seen);
    else
      onCardLookedWithoutPanel(*seen);
    if (cardChanges_ != changes) return then({RunCard::kAnother, nullptr, std::nullopt});
    if (!cardPresent_) return then({});
    // Looked at again, after what this look asked for.
    cardForRun(std::move(then), looksLeft - 1);
  });
}

void DataExportManagerImpl::letGoOfRunCard() {
  const std::shared_ptr<const platform::CardHold> card = std::exchange(runCard_, nullptr);
  // Looks made while the run worked saw the card under it.
  ++cardEpoch_;
  if (!card || !card->held()) return;
  // What the run left on its card is the card read from now on.
  if (told_.cardIn) identifyTheCardRead(card, true);
}

void DataExportManagerImpl::runEnded() {
  // What a write or deletion left on its card is all there once its last step has ended: until
  // then the card stays the run's.
  runEndWaiting_ = isRunning();
  if (runEndWaiting_) return;
  letGoOfRunCard();
  catchUpWithTheCard();
}

// --- Questions --------------------------------------------------------------------------------

void DataExportManagerImpl::openQuestion(CardQuestion::Asked& asked) {
  questions_.push_back(&asked);
  if (asked.answer == CardQuestion::Answer::kReserves) {
    asked.mayAsk = true;
    asked.card = knownCard_;
    asked.changes = cardChanges_;
    asked.present = cardPresent_;
  }
}

void DataExportManagerImpl::lookForQuestion(std::shared_ptr<CardQuestion::Asked> asked,
                                            std::function<void()> then) {
  // The card is held only for the look: a card pulled while the box is open must not be kept
  // mounted by the program for as long as the box stays, blocking the reader for the next card.
  cardForRun([this, asked = std::move(asked), then = std::move(then)](CardForRun found) {
    found.hold.reset();
    switch (found.found) {
      case RunCard::kRead:
        asked->mayAsk = true;
        asked->card = std::move(found.card);
        asked->changes = cardChanges_;
        asked->present = true;
        break;
      case RunCard::kAnother:
        // Read now in its place: the user looks at it before asking again.
        platform::ui::sendMessage(mainWindow(), UM_CARD_REMOVED, kCardChangedBeforeDeletion, 0);
        break;
      case RunCard::kNone:
        ShowCardNotInserted();
        break;
    }
    then();
  });
}

void DataExportManagerImpl::closeQuestion(CardQuestion::Asked& asked) { std::erase(questions_, &asked); }

bool DataExportManagerImpl::answerMayAct(const CardQuestion::Asked& asked) {
  if (!asked.mayAsk) return false;  // never asked: the user was told why
  if (asked.changes != cardChanges_) {
    const platform::ui::WPARAM refusal = asked.answer == CardQuestion::Answer::kReserves
                                             ? kCardChangedBeforeReservation
                                             : kCardChangedBeforeDeletion;
    platform::ui::sendMessage(mainWindow(), UM_CARD_REMOVED, refusal, 0);
    return false;
  }
  if (asked.present && !cardPresent_) {
    ShowCardNotInserted();
    return false;
  }
  return true;
}

CardQuestion::CardQuestion(Answer answer) : asked_(std::make_shared<Asked>()) {
  asked_->answer = answer;
  DataExportManagerImpl::instance().openQuestion(*asked_);
}

CardQuestion::CardQuestion(std::shared_ptr<Asked> asked) : asked_(std::move(asked)) {
  DataExportManagerImpl::instance().openQuestion(*asked_);
}

void CardQuestion::lookFirst(std::function<void(std::shared_ptr<CardQuestion>)> then) {
  auto asked = std::make_shared<Asked>();
  asked->answer = Answer::kDeletes;
  DataExportManagerImpl::instance().lookForQuestion(asked, [asked, then = std::move(then)] {
    const std::shared_ptr<CardQuestion> question(new CardQuestion(asked));
    then(question->mayAsk() ? question : nullptr);
  });
}

CardQuestion::~CardQuestion() { DataExportManagerImpl::instance().closeQuestion(*asked_); }

bool CardQuestion::mayAsk() const { return asked_->mayAsk; }

bool CardQuestion::answerMayAct() const { return DataExportManagerImpl::instance().answerMayAct(*asked_); }

void seeTheCardNow() { DataExportManagerImpl::instance().seeTheCardNow(); }

bool cardWorkSettled() { return DataExportManagerImpl::instance().cardWorkSettled(); }

}  // namespace convoya
