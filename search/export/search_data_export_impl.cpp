#include "export/search_data_export_impl.h"

#include <sys/statvfs.h>

#include <QBoxLayout>
#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>

#include "convoya/card_question.h"
#include "convoya/data_export_manager.h"
#include "convoya/export_messages.h"
#include "disc/disc_index.h"
#include "export/card_export_work.h"
#include "export/export_panel.h"
#include "export/export_strings.h"
#include "orlique/app_services.h"
#include "platform/card_errors.h"
#include "platform/drive_folders.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/system_error.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_loops.h"
#include "search/terrava_srch_exception.h"
#include "terrava/map_info.h"
#include "window/search_page_base.h"

namespace searchexport {

namespace {

constexpr std::int32_t kWriteProtected = 1019;
constexpr std::int32_t kWriteFailed = 1021;
constexpr std::int32_t kCardGone = 1022;

bool onUserInterfaceThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A raw text field of the map information: up to its first NUL, without trailing blanks.
std::string fieldText(const char* field, std::size_t size) {
  std::string text(field, std::find(field, field + size, '\0'));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

template <class List, class Match>
auto* findIn(List& list, Match match) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& record) { return match(record); });
  return it == list.end() ? nullptr : &*it;
}

// Reads a card list while a card is present; a card that cannot be read (taken out meanwhile)
// lists nothing. Whether the list is a reading of the card.
template <class List, class Read>
bool readCardFiles(List& list, bool present, Read read) {
  list.clear();
  if (!present) return false;
  try {
    read(list);
    return true;
  } catch (...) {
    list.clear();
    return false;
  }
}

// Whether two listings name one card file: where it lies and what its header says.
bool sameCardFile(const AddrSrchFileInfo& a, const AddrSrchFileInfo& b) {
  return a.path == b.path && a.prefecture == b.prefecture && a.city == b.city && a.discTitle == b.discTitle &&
         a.dataDate == b.dataDate && a.size == b.size;
}
bool sameCardFile(const InstSrchFileInfo& a, const InstSrchFileInfo& b) {
  return a.path == b.path && a.facilityName == b.facilityName && a.category == b.category && a.size == b.size;
}

// Reads a card list again with the user's deletion marks on it. The marks are those of the list
// before when that was a reading of the card, else those kept from the last reading (the card was
// out, or could not be read): the same card back has them again, on the files that are still the
// files marked. Kept as long as no reading comes.
template <class List, class Read>
void rereadKeepingMarks(List& list, bool& read, List& kept, bool present, Read readList) {
  if (read) {
    kept.clear();
    std::copy_if(list.begin(), list.end(), std::back_inserter(kept),
                 [](const auto& file) { return file.state == kCardToBeDeleted; });
  }
  read = readCardFiles(list, present, readList);
  if (!read) return;
  for (auto& file : list) {
    if (std::any_of(kept.begin(), kept.end(), [&](const auto& mark) { return sameCardFile(mark, file); }))
      file.state = kCardToBeDeleted;
  }
  kept.clear();
}

}  // namespace

std::uint32_t roundUpToCluster(std::uint32_t size, std::uint32_t cluster) {
  if (cluster == 0) return size;
  const std::uint64_t rounded = (std::uint64_t{size} + cluster - 1) / cluster * cluster;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(rounded, 0xFFFFFFFFu));
}

SearchDataExportImpl::SearchDataExportImpl() = default;

SearchDataExportImpl::~SearchDataExportImpl() {
  if (panel_ && qApp) delete panel_.data();
}

SearchDataExportImpl& SearchDataExportImpl::instance() {
  // The program's manager does its card work through the card-file worker.
  static SearchDataExportImpl manager;
  static const bool wired = (manager.setWorker(makeCardExportWork()), true);
  (void)wired;
  return manager;
}

DiscIndexSet& SearchDataExportImpl::indexes() { return indexes_ ? *indexes_ : DiscIndexSet::instance(); }

void SearchDataExportImpl::setWorker(std::unique_ptr<SrchExportWork> worker) {
  worker_ = std::move(worker);
  if (worker_) worker_->SetOwner(this);
}

void SearchDataExportImpl::resetForTests() {
  DestroyExportPanel();
  addrReservations_.clear();
  instReservations_.clear();
  addrCard_.clear();
  instCard_.clear();
  addrCardRead_ = instCardRead_ = false;
  addrMarksKept_.clear();
  instMarksKept_.clear();
  discEntries_.clear();
  discDate_.clear();
  discTitle_.clear();
  addrChanged_ = instChanged_ = false;
  notify_ = nullptr;
  driveLetter_ = 'S';
  addrDeletePending_ = instDeletePending_ = false;
  cardPresent_ = false;
  clusterSize_ = 16384;
  rememberedPrefecture_.clear();
  rememberedFacility_.clear();
  indexes_ = nullptr;
}

// --- Panel -----------------------------------------------------------------------------------

bool SearchDataExportImpl::CreateExportPanel(QWidget* parent) {
  LoadSelection();
  if (!panel_) {
    panel_ = new ExportPanel(*this, parent);
    if (auto* box = parent ? qobject_cast<QBoxLayout*>(parent->layout()) : nullptr) box->addWidget(panel_);
  }
  panel_->show();
  return true;
}

void SearchDataExportImpl::DestroyExportPanel() {
  if (ExportPanel* panel = panel_.data()) {
    panel_ = nullptr;
    panel->retire();
    SaveSelection();
    // The map may close while a page's handler waits in a message box (the map disc taken out
    // meanwhile): that handler goes on with its page when the box returns, so the panel leaves
    // the frame now and is freed once every such loop has ended.
    platform::ui::withdrawAndDeleteWhenLoopsEnd(panel);
  }
}

QWidget* SearchDataExportImpl::GetExportPanel() { return panel_.data(); }

// Asked for when a box or notice is due, never kept from the panel's making: the program makes the
// panel in the map's frame before that frame is in the main window.
QWidget* SearchDataExportImpl::mainFrame() const { return search::programMainWindow(); }

void SearchDataExportImpl::LoadSelection() {
  rememberedPrefecture_.clear();
  rememberedFacility_.clear();
  try {
    const auto key = platform::RegistryKey::open(platform::RegistryRoot::CurrentUser,
                                                 Orlique::GetAppRootKey() + "\\TerravaSrch");
    if (!key) return;
    auto read = [&](const char* name) {
      std::string text = key->string(name).value_or(std::string());
      if (text.size() > 255) text.resize(255);
      return text;
    };
    rememberedPrefecture_ = read("AddrTodo");
    rememberedFacility_ = read("InstCat");
  } catch (...) {
    // A settings store that cannot be read: the pages start from their first entries.
  }
}

void SearchDataExportImpl::SaveSelection() {
  try {
    auto key = platform::RegistryKey::create(platform::RegistryRoot::CurrentUser,
                                             Orlique::GetAppRootKey() + "\\TerravaSrch");
    key.setString("AddrTodo", rememberedPrefecture_);
    key.setString("InstCat", rememberedFacility_);
  } catch (...) {
    // The remembered choices are a convenience; a registry that cannot be written loses them.
  }
}

// --- The open disc ---------------------------------------------------------------------------

void SearchDataExportImpl::OpenVolume(std::int16_t mapHandle, std::int16_t infoHandle) {
  AddDiscEntry(mapHandle, infoHandle);
  if (mapHandle >= 0) {
    postToPage(SrchKind::kAddress, UM_SRCH_ADDR_DISC);
    postToPage(SrchKind::kFacility, UM_SRCH_INST_DISC);
  }
}

void SearchDataExportImpl::CloseVolume(std::int16_t mapHandle, std::int16_t) {
  // A step on a worker thread may be reading this disc (a facility extraction) or the disc
  // entries: it is cancelled and let finish before the disc, which goes after this, is closed.
  bool running = false;
  {
    std::lock_guard lock(runMutex_);
    running = running_;
  }
  if (running) cancelTheStep(true);
  RemoveDiscEntry(mapHandle);
  ClearAddrReservations();
  ClearInstReservations();
  postToPage(SrchKind::kAddress, UM_SRCH_ADDR_DISC);
  postToPage(SrchKind::kAddress, UM_SRCH_ADDR_CARD);
  postToPage(SrchKind::kFacility, UM_SRCH_INST_DISC);
  postToPage(SrchKind::kFacility, UM_SRCH_INST_CARD);
}

void SearchDataExportImpl::AddDiscEntry(std::int16_t mapHandle, std::int16_t infoHandle) {
  DiscEntry entry;
  entry.mapHandle = mapHandle;
  const TerravaMapInfo* info = mapHandle >= 0 ? terrava_getMapInfo(mapHandle) : nullptr;
  if (info) {
    entry.name = fieldText(info->title, 32);
    discDate_ = fieldText(info->shortText2, 16);
    discTitle_ = fieldText(info->title, 31);
  } else {
    entry.name = exportStringCp932(IDS_OTHER_PRODUCT);
  }
  if (!indexes().loaded) {
    entry.state = kDiscWithoutIndexes;
  } else {
    entry.state = infoHandle < 0 ? kDiscWithoutInfo : kDiscUsable;
  }
  discEntries_.push_back(std::move(entry));
}

void SearchDataExportImpl::RemoveDiscEntry(std::int16_t mapHandle) {
  auto it = std::find_if(discEntries_.begin(), discEntries_.end(),
                         [&](const DiscEntry& e) { return e.mapHandle == mapHandle; });
  if (it != discEntries_.end()) discEntries_.erase(it);
  discDate_.clear();
  discTitle_.clear();
}

// --- Reservations and marks ------------------------------------------------------------------

bool SearchDataExportImpl::ReserveAddrExport(const std::string& prefecture, const std::string& city) {
  return reserveCity(prefecture, city) == CityReservation::kMade;
}

SearchDataExportImpl::CityReservation SearchDataExportImpl::reserveCity(const std::string& prefecture,
                                                                        const std::string& city) {
  auto samePair = [&](const AddrSrchFileInfo& f) { return f.prefecture == prefecture && f.city == city; };
  if (findIn(addrReservations_, samePair)) return CityReservation::kNotMade;
  AddrSrchFileList files;
  std::copy_if(addrCard_.begin(), addrCard_.end(), std::back_inserter(files), samePair);
  for (const auto& card : files) {
    switch (mayReplace(card)) {
      case Replace::kYes:
        break;
      case Replace::kNo:
        return CityReservation::kNotMade;
      case Replace::kCardChangedMeanwhile:
        return CityReservation::kCardChangedMeanwhile;
    }
  }
  AddrSrchFileInfo reservation;
  reservation.prefecture = prefecture;
  reservation.city = city;
  reservation.discTitle = discTitle_;
  reservation.state = kNewReservation;
  for (const auto& card : addrCard_) {
    if (!samePair(card)) continue;
    reservation.state = kReservationReplaces;
    if (reservation.replacePath.empty()) reservation.replacePath = card.path;
    MarkAddrCardFile(prefecture, city, kCardToBeReplaced);
  }
  addrReservations_.push_back(std::move(reservation));
  addrChanged_ = true;
  return CityReservation::kMade;
}

// Whether a reservation of the open disc may take the place of this file of its city: not when the
// card has this edition or a later one; a file cut from another disc only when the user agrees. The
// answer is about the card the file was read from: given after another card was read in its place,
// or after the card went, it does nothing, and the user is told why.
SearchDataExportImpl::Replace SearchDataExportImpl::mayReplace(const AddrSrchFileInfo& card) {
  if (card.discTitle == discTitle_)
    return cardsearch::ParseDataDate(discDate_) > card.dataDate ? Replace::kYes : Replace::kNo;
  const convoya::CardQuestion question(convoya::CardQuestion::Answer::kReserves);
  const bool yes = platform::ui::messageBox(mainFrame(), exportString(IDS_OVERWRITE_OTHER_DISC),
                                            exportString(IDS_OVERWRITE_CAPTION),
                                            platform::ui::MB_YESNO | platform::ui::MB_ICONINFORMATION) ==
                   platform::ui::IDYES;
  if (!question.answerMayAct()) return Replace::kCardChangedMeanwhile;
  return yes ? Replace::kYes : Replace::kNo;
}


bool SearchDataExportImpl::CancelAddrReservation(const std::string& prefecture, const std::string& city) {
  auto samePair = [&](const AddrSrchFileInfo& f) { return f.prefecture == prefecture && f.city == city; };
  auto it = std::find_if(addrReservations_.begin(), addrReservations_.end(),
                         [&](const auto& r) { return samePair(r); });
  if (it != addrReservations_.end()) {
    if (it->state == kReservationReplaces) {
      for (auto& card : addrCard_) {
        if (samePair(card) && card.state == kCardToBeReplaced) card.state = kOnCard;
      }
    }
    addrReservations_.erase(it);
    addrChanged_ = true;
    recountDeletions(SrchKind::kAddress);
    return true;
  }
  if (auto* card = findIn(
          addrCard_, [&](const AddrSrchFileInfo& f) { return samePair(f) && f.state == kCardToBeDeleted; })) {
    card->state = kOnCard;
    addrChanged_ = true;
    recountDeletions(SrchKind::kAddress);
    return true;
  }
  return false;
}

bool SearchDataExportImpl::MarkAddrCardFile(const std::string& prefecture, const std::string& city,
                                            int state) {
  auto* card = findIn(addrCard_, [&](const AddrSrchFileInfo& f) {
    return f.prefecture == prefecture && f.city == city &&
           (f.state == kOnCard || f.state == kCardToBeDeleted);
  });
  if (!card) return false;
  card->state = state;
  addrDeletePending_ = true;
  addrChanged_ = true;
  return true;
}

void SearchDataExportImpl::ReserveInstExport(const std::string& facilityName, const std::string& category,
                                             std::function<void(FacilityReservation)> done) {
  auto samePair = [facilityName, category](const InstSrchFileInfo& f) {
    return f.facilityName == facilityName && f.category == category;
  };
  if (findIn(instReservations_, samePair)) return done(FacilityReservation::kNotMade);
  std::vector<std::string> onCard;
  for (const auto& card : instCard_)
    if (samePair(card)) onCard.push_back(card.path);
  const auto reserve = [this, facilityName, category](const std::string& mergePath) {
    InstSrchFileInfo reservation;
    reservation.facilityName = facilityName;
    reservation.category = category;
    reservation.state = kNewReservation;
    // The merge takes the file that MarkInstCardReplace marks, the category's first: a file marked
    // to be replaced is one whose data the new file holds.
    if (!mergePath.empty()) {
      reservation.mergePath = mergePath;
      reservation.state = kReservationMerges;
      MarkInstCardReplace(facilityName, category);
    }
    instReservations_.push_back(std::move(reservation));
    instChanged_ = true;
  };
  if (onCard.empty()) {
    reserve({});
    return done(FacilityReservation::kMade);
  }
  if (!worker_) return done(FacilityReservation::kNotMade);
  // The category's files on the card are compared with the disc where the card is looked at.
  struct Compared {
    std::vector<bool> outdated;
    bool discFailed = false;
  };
  auto compared = std::make_shared<Compared>();
  SrchExportWork* const worker = worker_.get();
  convoya::readOffTheWindowThread(
      [worker, onCard, facilityName, category, compared] {
        try {
          for (const std::string& path : onCard)
            compared->outdated.push_back(worker->IsInstSrchFileOutdated(path, facilityName, category));
        } catch (...) {
          // The disc's label is read for it: a disc that cannot be read reserves nothing.
          compared->discFailed = true;
        }
      },
      [this, samePair, onCard, compared, reserve, done = std::move(done)] {
        if (compared->discFailed) return done(FacilityReservation::kDiscFailed);
        // Reserved meanwhile, or the card read again with other files of the category: what was
        // compared is not what the card holds now.
        std::vector<std::string> now;
        for (const auto& card : instCard_)
          if (samePair(card)) now.push_back(card.path);
        if (findIn(instReservations_, samePair) || now != onCard) return done(FacilityReservation::kNotMade);
        for (const bool outdated : compared->outdated)
          if (!outdated) return done(FacilityReservation::kNotMade);
        reserve(onCard.front());
        done(FacilityReservation::kMade);
      });
}

bool SearchDataExportImpl::CancelInstReservation(const std::string& facilityName,
                                                 const std::string& category) {
  auto samePair = [&](const InstSrchFileInfo& f) {
    return f.facilityName == facilityName && f.category == category;
  };
  auto it = std::find_if(instReservations_.begin(), instReservations_.end(),
                         [&](const auto& r) { return samePair(r); });
  if (it != instReservations_.end()) {
    if (it->state == kReservationMerges) {
      for (auto& card : instCard_) {
        if (samePair(card) && card.state == kCardToBeMerged) card.state = kOnCard;
      }
    }
    instReservations_.erase(it);
    instChanged_ = true;
    recountDeletions(SrchKind::kFacility);
    return true;
  }
  if (auto* card = findIn(
          instCard_, [&](const InstSrchFileInfo& f) { return samePair(f) && f.state == kCardToBeDeleted; })) {
    card->state = kOnCard;
    instChanged_ = true;
    recountDeletions(SrchKind::kFacility);
    return true;
  }
  return false;
}

bool SearchDataExportImpl::MarkInstCardDelete(const std::string& facilityName, const std::string& category) {
  auto* card = findIn(instCard_, [&](const InstSrchFileInfo& f) {
    return f.facilityName == facilityName && f.category == category &&
           (f.state == kOnCard || f.state == kCardToBeDeleted);
  });
  if (!card) return false;
  card->state = kCardToBeDeleted;
  instDeletePending_ = true;
  instChanged_ = true;
  return true;
}

bool SearchDataExportImpl::MarkInstCardReplace(const std::string& facilityName, const std::string& category) {
  auto* card = findIn(instCard_, [&](const InstSrchFileInfo& f) {
    return f.facilityName == facilityName && f.category == category;
  });
  if (!card) return false;
  card->state = kCardToBeMerged;
  instDeletePending_ = true;
  instChanged_ = true;
  return true;
}

void SearchDataExportImpl::recountDeletions(SrchKind kind) {
  if (kind == SrchKind::kAddress) {
    addrDeletePending_ = (!addrCardRead_ && !addrMarksKept_.empty()) ||
                         std::any_of(addrCard_.begin(), addrCard_.end(), [](const AddrSrchFileInfo& f) {
                           return f.state == kCardToBeDeleted || f.state == kCardToBeReplaced;
                         });
  } else {
    instDeletePending_ = (!instCardRead_ && !instMarksKept_.empty()) ||
                         std::any_of(instCard_.begin(), instCard_.end(), [](const InstSrchFileInfo& f) {
                           return f.state == kCardToBeDeleted || f.state == kCardToBeMerged;
                         });
  }
}

void SearchDataExportImpl::forgetDeletionMarks(SrchKind kind) {
  auto forget = [](auto& list, auto& kept) {
    kept.clear();
    for (auto& file : list) {
      if (file.state == kCardToBeDeleted) file.state = kOnCard;
    }
  };
  if (kind == SrchKind::kAddress)
    forget(addrCard_, addrMarksKept_);
  else
    forget(instCard_, instMarksKept_);
  recountDeletions(kind);
}

void SearchDataExportImpl::ClearAddrReservations() {
  addrReservations_.clear();
  for (auto& card : addrCard_) {
    if (card.state == kCardToBeReplaced) card.state = kOnCard;
  }
  recountDeletions(SrchKind::kAddress);
}

void SearchDataExportImpl::ClearInstReservations() {
  instReservations_.clear();
  for (auto& card : instCard_) {
    if (card.state == kCardToBeMerged) card.state = kOnCard;
  }
  recountDeletions(SrchKind::kFacility);
}

void SearchDataExportImpl::ResetReservations() {
  readTheCard(false, [this](const CardReading& reading) { resetReservations(reading); });
}

void SearchDataExportImpl::resetReservations(const CardReading& reading) {
  PostSizeState(1, convoya::kSizeNothingPending);
  PostSizeState(2, convoya::kSizeNothingPending);
  addrReservations_.clear();
  forgetDeletionMarks(SrchKind::kAddress);
  ReloadAddrCardList(&reading);
  addrDeletePending_ = false;
  instReservations_.clear();
  forgetDeletionMarks(SrchKind::kFacility);
  ReloadInstCardList(&reading);
  instDeletePending_ = false;
  postToPage(SrchKind::kAddress, UM_SRCH_ADDR_CARD);
  postToPage(SrchKind::kFacility, UM_SRCH_INST_CARD);
}

// --- What is pending -------------------------------------------------------------------------

bool SearchDataExportImpl::HasAddrSrchDataWork() { return !addrReservations_.empty() || addrDeletePending_; }
bool SearchDataExportImpl::HasInstSrchDataWork() { return !instReservations_.empty() || instDeletePending_; }
bool SearchDataExportImpl::HasAddrSrchDataToExport() { return !addrReservations_.empty(); }
bool SearchDataExportImpl::HasInstSrchDataToExport() { return !instReservations_.empty(); }
bool SearchDataExportImpl::HasAddrSrchDataToDelete() { return addrDeletePending_; }
bool SearchDataExportImpl::HasInstSrchDataToDelete() { return instDeletePending_; }
bool SearchDataExportImpl::HasSrchDataToDelete() { return addrDeletePending_ || instDeletePending_; }

// --- Messages --------------------------------------------------------------------------------

void SearchDataExportImpl::SetNotifyWnd(QWidget* notify) { notify_ = notify; }
QObject* SearchDataExportImpl::GetNotifyWnd() { return notify_.load(); }

void SearchDataExportImpl::PostSizeState(int pane, long long value) {
  if (QObject* notify = notify_.load())
    platform::ui::postMessage(notify, convoya::UM_EXPORT_SIZE_STATE, static_cast<platform::ui::WPARAM>(pane),
                              static_cast<platform::ui::LPARAM>(value));
}

void SearchDataExportImpl::PostRowSized(int pane, int row) {
  postToPage(pane == 0 ? SrchKind::kAddress : SrchKind::kFacility,
             pane == 0 ? UM_SRCH_ADDR_ROW : UM_SRCH_INST_ROW, row);
}

std::int16_t SearchDataExportImpl::GetMapHandle() {
  for (auto it = discEntries_.rbegin(); it != discEntries_.rend(); ++it)
    if (it->mapHandle >= 0) return it->mapHandle;
  return -1;
}

void SearchDataExportImpl::ReportCardFileProblem(const CardFileProblem& problem) {
  // One box for the problems of one listing or run: the first report posts it, later ones join
  // the list it shows.
  bool first = false;
  {
    std::lock_guard lock(problems_->mutex);
    first = problems_->problems.empty() && !problems_->held;
    problems_->problems.push_back(problem);
  }
  if (first) postProblems();
}

void SearchDataExportImpl::postProblems() {
  if (!QCoreApplication::instance()) return;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [queue = problems_] {
        std::vector<CardFileProblem> problems;
        {
          std::lock_guard lock(queue->mutex);
          // Held, the box waits for the card read's end, which posts it again; shown already by
          // an earlier post, there is nothing more to show.
          if (queue->held || queue->problems.empty()) return;
          problems.swap(queue->problems);
        }
        QString text = exportString(IDS_DAMAGED_CARD_FILES);
        for (const CardFileProblem& p : problems)
          text += "\n" + QString::fromStdString(p.path) + " (" + QString::fromStdString(p.reason) + ")";
        platform::ui::messageBox(search::programMainWindow(), text, exportString(IDS_CARD_NAME),
                                 platform::ui::MB_OK | platform::ui::MB_ICONWARNING);
      },
      Qt::QueuedConnection);
}

void SearchDataExportImpl::postToPage(SrchKind kind, platform::ui::UINT message,
                                      platform::ui::LPARAM lParam) {
  if (QWidget* page = kind == SrchKind::kAddress ? addrPage_.load() : instPage_.load())
    platform::ui::postMessage(page, message, 0, lParam);
}

// --- The card --------------------------------------------------------------------------------

namespace {

// The cluster size of the drive, or nothing when it cannot be asked.
std::optional<std::uint32_t> clusterSizeOf(char drive) {
  try {
    const std::string root = std::string(1, drive) + ":\\";
    struct statvfs stats {};
    if (::statvfs(platform::resolveWindowsPath(root).c_str(), &stats) == 0 && stats.f_bsize > 0)
      return static_cast<std::uint32_t>(stats.f_bsize);
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace

// Read where the card is looked at, into values of its own: the pages read the lists meanwhile.
void SearchDataExportImpl::readTheCard(bool checkMerges, std::function<void(const CardReading&)> then) {
  auto reading = std::make_shared<CardReading>();
  const char drive = driveLetter_;
  SrchExportWork* const worker = cardPresent_ ? worker_.get() : nullptr;
  if (checkMerges) {
    for (const InstSrchFileInfo& reservation : instReservations_)
      reading->merges.push_back({{}, reservation.facilityName, reservation.category, false});
  }
  // A damaged file met is told once the card was read, not in a box over the wait for it.
  {
    std::lock_guard lock(problems_->mutex);
    problems_->held = true;
  }
  convoya::readOffTheWindowThread(
      [reading, drive, worker] {
        reading->clusterSize = clusterSizeOf(drive);
        if (!worker) return;
        AddrSrchFileList addr;
        if (readCardFiles(addr, true, [worker](AddrSrchFileList& out) { worker->ListAddrSrchFiles(out); }))
          reading->addr = std::move(addr);
        InstSrchFileList inst;
        if (readCardFiles(inst, true, [worker](InstSrchFileList& out) { worker->ListInstSrchFiles(out); }))
          reading->inst = std::move(inst);
        if (!reading->inst) return;
        // A reservation meets its category's first file on the card.
        for (CardReading::Merge& merge : reading->merges) {
          for (const InstSrchFileInfo& card : *reading->inst) {
            if (card.facilityName != merge.facilityName || card.category != merge.category) continue;
            merge.path = card.path;
            try {
              merge.outdated = worker->IsInstSrchFileOutdated(card.path, card.facilityName, card.category);
            } catch (...) {
              merge.outdated = false;  // a file that cannot be compared is not merged over
            }
            break;
          }
        }
      },
      [this, reading, then = std::move(then)] {
        bool found = false;
        {
          std::lock_guard lock(problems_->mutex);
          problems_->held = false;
          found = !problems_->problems.empty();
        }
        if (found) postProblems();
        then(*reading);
      });
}

void SearchDataExportImpl::SetCardDrive(char drive, bool present) {
  driveLetter_ = drive;
  cardPresent_ = present;
  readTheCard(false, [this](const CardReading& reading) {
    // A drive that cannot be asked keeps the cluster size it had.
    if (reading.clusterSize) clusterSize_ = *reading.clusterSize;
    resetReservations(reading);
  });
}

// The reservations and the deletion marks outlive the card's removal: the same card back keeps
// them (a write cut off by the pull is repeated), another card resets them (SetCardDrive).
void SearchDataExportImpl::OnCardRemoved(char) {
  cardPresent_ = false;
  ReloadAddrCardList();
  ReloadInstCardList();
  postPendingSizes();
  postToPage(SrchKind::kAddress, UM_SRCH_ADDR_CARD);
  postToPage(SrchKind::kFacility, UM_SRCH_INST_CARD);
}

// Each pane is to be sized again while its kind has work, and shows nothing pending without.
void SearchDataExportImpl::postPendingSizes() {
  PostSizeState(1, HasAddrSrchDataWork() ? convoya::kSizeNotCalculated : convoya::kSizeNothingPending);
  PostSizeState(2, HasInstSrchDataWork() ? convoya::kSizeNotCalculated : convoya::kSizeNothingPending);
}

// The card is read again, and each reservation meets its files as it did when it was made: a
// newer edition of the city that came onto the card meanwhile ends it, a file of the city from
// another disc is asked about, and a category's file that is not outdated ends it.
void SearchDataExportImpl::OnCardInserted(char drive) {
  // The card may be back at another letter (letters move when a disk comes or goes).
  driveLetter_ = drive;
  cardPresent_ = true;
  readTheCard(true, [this](const CardReading& reading) { cardReadAgain(reading); });
}

void SearchDataExportImpl::cardReadAgain(const CardReading& reading) {
  if (reading.clusterSize) clusterSize_ = *reading.clusterSize;
  ReloadAddrCardList(&reading);
  ReloadInstCardList(&reading);
  std::vector<std::pair<std::string, std::string>> dropped;
  // From copies: the card may be seen changed or gone while a question is open, and is then
  // handled as it is seen, reservations and all.
  const AddrSrchFileList reservations = addrReservations_;
  const AddrSrchFileList files = addrCard_;
  for (const AddrSrchFileInfo& reservation : reservations) {
    for (const AddrSrchFileInfo& card : files) {
      if (card.prefecture != reservation.prefecture || card.city != reservation.city) continue;
      const Replace replace = mayReplace(card);
      if (replace == Replace::kCardChangedMeanwhile) return;  // what the change left stands
      if (replace == Replace::kNo) {
        dropped.emplace_back(reservation.prefecture, reservation.city);
        break;
      }
    }
  }
  for (const auto& [prefecture, city] : dropped) CancelAddrReservation(prefecture, city);
  dropped.clear();
  for (const InstSrchFileInfo& reservation : instReservations_) {
    for (const InstSrchFileInfo& card : instCard_) {
      if (card.facilityName != reservation.facilityName || card.category != reservation.category) continue;
      if (!reading.mayMerge(card)) {
        dropped.emplace_back(reservation.facilityName, reservation.category);
        break;
      }
    }
  }
  for (const auto& [facilityName, category] : dropped) CancelInstReservation(facilityName, category);
  postPendingSizes();
  postToPage(SrchKind::kAddress, UM_SRCH_ADDR_CARD);
  postToPage(SrchKind::kFacility, UM_SRCH_INST_CARD);
}

// What was read already off this thread stands for the reading (nothing read: the card could not be).
template <class List>
void listReadAlready(const std::optional<List>& read, List& out) {
  if (!read) throw std::runtime_error("the card could not be read");
  out = *read;
}

bool SearchDataExportImpl::CardReading::mayMerge(const InstSrchFileInfo& card) const {
  for (const Merge& merge : merges)
    if (merge.path == card.path && merge.facilityName == card.facilityName && merge.category == card.category)
      return merge.outdated;
  // A reservation made while a question was open met this file as it was made.
  return true;
}

void SearchDataExportImpl::ReloadAddrCardList(const CardReading* reading) {
  rereadKeepingMarks(addrCard_, addrCardRead_, addrMarksKept_, cardPresent_ && worker_,
                     [this, reading](AddrSrchFileList& out) {
                       if (reading)
                         listReadAlready(reading->addr, out);
                       else
                         worker_->ListAddrSrchFiles(out);
                     });
  markReplacedFiles();
}

// The card was read again (after a step, or put in again). A reservation takes the place of its
// city's file on this card, wherever that lies (a step that failed after its file was in place
// wrote it there), and writes a file of its own when the card has none; a file of another city is
// never taken for it, whatever its name.
void SearchDataExportImpl::markReplacedFiles() {
  for (auto& reservation : addrReservations_) {
    reservation.replacePath.clear();
    reservation.state = kNewReservation;
    for (auto& card : addrCard_) {
      if (card.prefecture != reservation.prefecture || card.city != reservation.city) continue;
      if (reservation.replacePath.empty()) reservation.replacePath = card.path;
      reservation.state = kReservationReplaces;
      card.state = kCardToBeReplaced;
    }
  }
  recountDeletions(SrchKind::kAddress);
}

void SearchDataExportImpl::ReloadInstCardList(const CardReading* reading) {
  rereadKeepingMarks(instCard_, instCardRead_, instMarksKept_, cardPresent_ && worker_,
                     [this, reading](InstSrchFileList& out) {
                       if (reading)
                         listReadAlready(reading->inst, out);
                       else
                         worker_->ListInstSrchFiles(out);
                     });
  markMergedFiles();
}

// As for the cities: a reservation merges its category's first file on this card. A reservation
// whose merge changed files has its size counted again.
void SearchDataExportImpl::markMergedFiles() {
  for (auto& reservation : instReservations_) {
    auto* card = findIn(instCard_, [&](const InstSrchFileInfo& f) {
      return f.facilityName == reservation.facilityName && f.category == reservation.category;
    });
    const std::string mergePath = card ? card->path : std::string();
    if (mergePath != reservation.mergePath) reservation.size = 0;
    reservation.mergePath = mergePath;
    reservation.state = card ? kReservationMerges : kNewReservation;
    if (card) card->state = kCardToBeMerged;
  }
  recountDeletions(SrchKind::kFacility);
}

void SearchDataExportImpl::RefreshAfterError(SrchKind kind) {
  if (kind == SrchKind::kAddress) {
    ReloadAddrCardList();
    postToPage(kind, UM_SRCH_ADDR_CARD);
  } else {
    ReloadInstCardList();
    postToPage(kind, UM_SRCH_INST_CARD);
  }
}

void SearchDataExportImpl::RefreshAfterExport(SrchKind kind) {
  if (kind == SrchKind::kAddress) {
    addrReservations_.clear();
    addrChanged_ = false;
  } else {
    instReservations_.clear();
    instChanged_ = false;
  }
  RefreshAfterError(kind);
}

void SearchDataExportImpl::RefreshAfterDelete(SrchKind kind) {
  // Every marked file was deleted, or met a failure that is not told: the marks are done with.
  forgetDeletionMarks(kind);
  RefreshAfterError(kind);
  (kind == SrchKind::kAddress ? addrDeletePending_ : instDeletePending_) = false;
}

// --- Runs ------------------------------------------------------------------------------------

bool SearchDataExportImpl::readLists(SrchKind kind, bool whileSizing, const std::function<void()>& read) {
  std::lock_guard lock(listsMutex_);
  const ListUse use = listUse_[static_cast<int>(kind)];
  if (use == ListUse::kChanging || (use == ListUse::kSizing && !whileSizing)) {
    readPutOff_[static_cast<int>(kind)] = true;
    return false;
  }
  read();
  return true;
}

void SearchDataExportImpl::beginListUse(SrchKind kind, ListUse use) {
  std::lock_guard lock(listsMutex_);
  listUse_[static_cast<int>(kind)] = use;
}

void SearchDataExportImpl::endListUse(SrchKind kind) {
  bool putOff = false;
  {
    std::lock_guard lock(listsMutex_);
    listUse_[static_cast<int>(kind)] = ListUse::kFree;
    putOff = std::exchange(readPutOff_[static_cast<int>(kind)], false);
  }
  if (putOff) postToPage(kind, kind == SrchKind::kAddress ? UM_SRCH_ADDR_CARD : UM_SRCH_INST_CARD);
}

void SearchDataExportImpl::beginRun(int state) {
  std::lock_guard lock(runMutex_);
  running_ = true;
  stepEnd_ = StepEnd::kRunning;
  worker_->SetState(state);
}

SearchDataExportImpl::StepEnd SearchDataExportImpl::settleStep(bool failed) {
  std::lock_guard lock(runMutex_);
  if (stepEnd_ != StepEnd::kRunning) return stepEnd_;
  // Under the lock that CancelExport passes its request on under: a request either came before
  // this, and the step is interrupted, or it finds the step's end settled.
  const bool cancelled = worker_ && worker_->GetState() == kWorkerCancelRequested;
  stepEnd_ = cancelled ? StepEnd::kInterrupted : failed ? StepEnd::kFailed : StepEnd::kDone;
  if (stepEnd_ == StepEnd::kInterrupted)
    ::DataExportManager::GetSoleInstance().SetResult(convoya::kResultInterrupted);
  return stepEnd_;
}

void SearchDataExportImpl::endRun() {
  settleStep(false);
  bool cancelled = false;
  bool failed = false;
  {
    std::lock_guard lock(runMutex_);
    running_ = false;
    if (worker_) worker_->SetState(kWorkerIdle);
    cancelled = std::exchange(cancelAsked_, false);
    failed = stepEnd_ == StepEnd::kFailed;
    if (cancelWaiting_) cancelAck_.set();
  }
  if (cancelled) cancelledStepEnded(failed);
}

void SearchDataExportImpl::failRun(SrchKind kind, const TerravaSrchException& error) {
  // A step the user cancelled (or the map's close) ends as interrupted, which the progress dialog
  // shows; every other end tells why. Settled before the run's end clears the state.
  const bool cancelled = settleStep(true) == StepEnd::kInterrupted;
  // A desktop that unmounts a pulled card takes its folder away: what the step met then was a
  // missing file or folder, but the cause is the card's removal.
  const bool cardGone = error.code == kCardGone ||
                        platform::DriveFolders().driveGone(std::string(1, driveLetter_.load()) + ":");
  // The card list is read again in every case: files written before the failure are on the card.
  RefreshAfterError(kind);
  endListUse(kind);
  // The step is over only now: a close waiting for it clears the lists that the lines above read.
  // The wait is let go before the main window is asked to show its message, since the
  // user-interface thread may be the one waiting.
  endRun();
  if (!cancelled) {
    // Pulled out mid-step: the user puts it back and writes again, which the message says. A disc
    // that could not be read, or anything else, leaves the write undone: told as a failed write.
    const platform::ui::UINT message = cardGone                        ? convoya::UM_CARD_REMOVED
                                       : error.code == kWriteProtected ? convoya::UM_CARD_WRITE_PROTECTED
                                                                       : convoya::UM_CARD_WRITE_FAILED;
    if (QWidget* frame = mainFrame()) platform::ui::sendMessage(frame, message, 0, 0);
  }
  throw SrchDataExportException{kProcessAbort, "ProcessAbort"};
}

bool SearchDataExportImpl::runSize(SrchKind kind, QWidget* notify) {
  const bool address = kind == SrchKind::kAddress;
  const int pane = address ? 1 : 2;
  notify_ = notify;
  if (address ? !HasAddrSrchDataWork() : !HasInstSrchDataWork()) {
    PostSizeState(pane, convoya::kSizeNothingPending);
    return false;
  }
  if (!worker_) {
    PostSizeState(pane, convoya::kSizeNotCalculated);
    return false;
  }
  beginRun(address ? kWorkerAddrSize : kWorkerInstSize);
  beginListUse(kind, ListUse::kSizing);
  PostSizeState(pane, convoya::kSizeCalculating);
  // Files that go from the card free their room.
  long long freed = 0;
  auto free = [&](std::uint32_t size) {
    freed += roundUpToCluster(size, clusterSize_);
    worker_->ReportProgress(pane, 1, 0);
  };
  if (address) {
    for (const auto& card : addrCard_)
      if (card.state == kCardToBeDeleted || card.state == kCardToBeReplaced) free(card.size);
  } else {
    for (const auto& card : instCard_)
      if (card.state == kCardToBeDeleted || card.state == kCardToBeReplaced || card.state == kCardToBeMerged)
        free(card.size);
  }
  std::uint32_t size = 0;
  bool done = false;
  try {
    // What cut-off writes left goes before the kind's writes.
    freed += static_cast<long long>(worker_->LeftoverSize(!address));
    done = address ? worker_->CalcAddrSize(size) : worker_->CalcInstSize(size);
  } catch (...) {
    done = false;
  }
  if (!done) settleStep(true);
  endListUse(kind);
  endRun();
  if (!done) {
    PostSizeState(pane, convoya::kSizeNotCalculated);
    throw SrchDataExportException{kProcessAbort, "ProcessAbort"};
  }
  // Data that only frees room needs none. Posted below 0, the size would be no size to the panel,
  // and a write waiting for the sum would wait for ever.
  PostSizeState(pane, std::max(0LL, static_cast<long long>(size) - freed));
  return true;
}

bool SearchDataExportImpl::CalcAddrSrchDataSize(QWidget* notify) {
  return runSize(SrchKind::kAddress, notify);
}
bool SearchDataExportImpl::CalcInstSrchDataSize(QWidget* notify) {
  return runSize(SrchKind::kFacility, notify);
}

bool SearchDataExportImpl::runWork(SrchKind kind, int state, char drive, QWidget* notify,
                                   void (SrchExportWork::*work)()) {
  notify_ = notify;
  driveLetter_ = drive;
  beginRun(state);
  beginListUse(kind, ListUse::kChanging);
  try {
    (worker_.get()->*work)();
  } catch (const TerravaSrchException& error) {
    failRun(kind, error);
  } catch (const platform::SystemError& error) {
    const int number = error.errorNumber();
    failRun(kind, TerravaSrchException(platform::isWriteProtectionError(number) ? kWriteProtected
                                       : platform::isCardGoneError(number)      ? kCardGone
                                                                                : kWriteFailed,
                                       "ProcessAbort"));
  } catch (...) {
    failRun(kind, TerravaSrchException(0, "ProcessAbort"));
  }
  return true;
}

bool SearchDataExportImpl::ExportAddrSrchData(char drive, QWidget* notify) {
  if (addrReservations_.empty() || !worker_) return false;
  runWork(SrchKind::kAddress, kWorkerAddrWrite, drive, notify, &SrchExportWork::ExportAddrSrchData);
  RefreshAfterExport(SrchKind::kAddress);
  endListUse(SrchKind::kAddress);
  endRun();
  return true;
}

bool SearchDataExportImpl::ExportInstSrchData(char drive, QWidget* notify) {
  if (instReservations_.empty() || !worker_) return false;
  runWork(SrchKind::kFacility, kWorkerInstWrite, drive, notify, &SrchExportWork::ExportInstSrchData);
  RefreshAfterExport(SrchKind::kFacility);
  endListUse(SrchKind::kFacility);
  endRun();
  return false;
}

bool SearchDataExportImpl::DeleteAddrSrchData(char drive, QWidget* notify) {
  if (!addrDeletePending_ || !worker_) return false;
  runWork(SrchKind::kAddress, kWorkerAddrWrite, drive, notify, &SrchExportWork::DeleteAddrSrchData);
  RefreshAfterDelete(SrchKind::kAddress);
  endListUse(SrchKind::kAddress);
  endRun();
  return true;
}

bool SearchDataExportImpl::DeleteInstSrchData(char drive, QWidget* notify) {
  if (!instDeletePending_ || !worker_) return false;
  runWork(SrchKind::kFacility, kWorkerInstWrite, drive, notify, &SrchExportWork::DeleteInstSrchData);
  RefreshAfterDelete(SrchKind::kFacility);
  endListUse(SrchKind::kFacility);
  endRun();
  return false;
}

void SearchDataExportImpl::CancelExport() { cancelTheStep(false); }

void SearchDataExportImpl::cancelTheStep(bool await) {
  bool running = false;
  bool failed = false;
  {
    std::lock_guard lock(runMutex_);
    cancelAck_.reset();
    running = running_ && worker_;
    if (running) {
      // Asked, not waited for: the step may be in a call to a card that no longer answers. Its end
      // (endRun) tells the run it was interrupted.
      cancelAsked_ = true;
      cancelWaiting_ = await;
      worker_->RequestCancel(nullptr);
    } else {
      failed = stepEnd_ == StepEnd::kFailed;
    }
  }
  // No step is running: the run is interrupted here, also when its step was over before the
  // request came: no later step runs.
  if (!running) return cancelledStepEnded(failed);
  if (!await) return;
  // The map closes: the step may read its disc. It is let finish (the step goes on after it sees
  // the request, reading the card's list again and marking it against the reservations, which the
  // close clears next). The worker may be sending to this thread (a message box of the main
  // window) before it gets to a checkpoint: events are served while waiting.
  const bool serveEvents = onUserInterfaceThread();
  {
    std::optional<platform::ui::ModalLoopScope> serving;
    if (serveEvents) serving.emplace();
    while (cancelAck_.wait(serveEvents ? 10 : 100) != platform::WaitResult::Signalled) {
      if (serveEvents) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
  }
  std::lock_guard lock(runMutex_);
  cancelWaiting_ = false;
}

void SearchDataExportImpl::cancelledStepEnded(bool failed) {
  // A step that failed before the request reached it has ended the run as failed, which the dialog
  // has been told: that stays. Otherwise the run is interrupted.
  if (failed) return;
  ::DataExportManager::GetSoleInstance().SetResult(convoya::kResultInterrupted);
  if (worker_) worker_->ReportProgress(convoya::kStateIdle, convoya::kResultInterrupted, 0);
}

}  // namespace searchexport

SearchDataExport& SearchDataExport::GetSoleInstance() {
  return searchexport::SearchDataExportImpl::instance();
}
