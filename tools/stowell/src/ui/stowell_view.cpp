#include "stowell_view.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QLineEdit>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMimeType>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <utility>

#include "assoc_dialogs.h"
#include "card_path.h"
#include "copy_leftovers.h"
#include "install_messages.h"
#include "palm_file.h"
#include "platform/card_hold.h"
#include "platform/drive_table.h"
#include "platform/system_error.h"
#include "platform/threads_left_behind.h"
#include "report_list.h"
#include "string_ids.h"
#include "trash.h"
#include "window_thread.h"

namespace stowell::ui {

namespace pui = platform::ui;

namespace {

QPushButton* makeButton(QWidget* parent, int id, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setProperty(pui::kCtrlIdProperty, id);
  return button;
}

// "All files (*.a;*.b)|..." as Qt's ";;"-separated filters.
QString qtFilter(const std::string& filter) {
  const QStringList parts = qs(filter).split('|', Qt::SkipEmptyParts);
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    filters << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));
  }
  return filters.join(QStringLiteral(";;"));
}

// Whether a card list row is a folder.
constexpr int kIsFolderRole = Qt::UserRole;

// The drive of a drive path, its letter in upper case as the drive lists give it ("E:").
std::string driveOf(const std::string& path) {
  if (path.size() < 2 || path[1] != ':') return "";
  const char letter = path[0] >= 'a' && path[0] <= 'z' ? static_cast<char>(path[0] - 'a' + 'A') : path[0];
  return std::string{letter, ':'};
}

}  // namespace

CStowellView::CStowellView(CAssocTable& table, CardDriveFinder& drives, QtPrompter& prompter,
                           std::vector<std::string> commandLine, QWidget* parent)
    : QWidget(parent),
      table_(table),
      drives_(drives),
      prompter_(prompter),
      list_(table, drives, prompter),
      commandLine_(std::move(commandLine)) {
  setAcceptDrops(true);
  tab_ = new QTabBar(this);
  tab_->setProperty(pui::kCtrlIdProperty, IDC_TAB);
  QFileIconProvider provider;
  tab_->addTab(provider.icon(QFileIconProvider::File), qs(loadString(IDS_TAB_INSTALL)));
  tab_->addTab(provider.icon(QFileIconProvider::Drive), qs(loadString(IDS_TAB_CARD)));

  installList_ = makeReportList(this, IDC_INSTALL_LIST, QRect(), true);
  installList_->setColumnCount(3);
  installList_->setHeaderLabels(
      {qs(loadString(IDS_COL_FILE)), qs(loadString(IDS_COL_SIZE)), qs(loadString(IDS_COL_FOLDER))});
  installList_->headerItem()->setTextAlignment(1, Qt::AlignRight);
  keepColumnShares(installList_, {2, 1, 3}, 6);

  cardList_ = makeReportList(this, IDC_CARD_LIST, QRect(), true);
  cardList_->setColumnCount(2);
  cardList_->setHeaderLabels({qs(loadString(IDS_CARD_COL_FILE)), qs(loadString(IDS_CARD_COL_SIZE))});
  cardList_->headerItem()->setTextAlignment(1, Qt::AlignRight);
  keepColumnShares(cardList_, {7, 2}, 10);

  combo_ = new QComboBox(this);
  combo_->setProperty(pui::kCtrlIdProperty, IDC_FOLDER_COMBO);
  combo_->setEditable(true);
  combo_->setInsertPolicy(QComboBox::NoInsert);

  add_ = makeButton(this, IDC_ADD_FILE, QStringLiteral("追加"));
  remove_ = makeButton(this, IDC_REMOVE_FILE, QStringLiteral("削除"));
  install_ = makeButton(this, IDC_INSTALL, QStringLiteral("インストール"));
  deleteCard_ = makeButton(this, IDC_DELETE_CARD_FILE, QStringLiteral("削除"));
  remove_->setEnabled(false);
  install_->setEnabled(false);
  showTabControls(0);

  connect(add_, &QPushButton::clicked, this, [this] { onAddButton(); });
  connect(remove_, &QPushButton::clicked, this, [this] {
    if (listBusy_) return;
    list_.RemoveRows(selectedRows(*installList_));
    refreshInstallList();
  });
  connect(install_, &QPushButton::clicked, this, [this] { install(); });
  connect(deleteCard_, &QPushButton::clicked, this, [this] { onDeleteCardFiles(); });
  connect(tab_, &QTabBar::currentChanged, this, [this](int index) { onTabChanged(index); });
  connect(combo_, qOverload<int>(&QComboBox::activated), this,
          [this](int index) { onComboSelection(index); });
  connect(combo_, &QComboBox::editTextChanged, this, [this](const QString& text) {
    if (combo_->lineEdit() && combo_->lineEdit()->isModified()) onComboEdited(text);
  });

  // An add and an install run on a thread of their own (runCommand): what they show is shown here.
  list_.setShowCardFolder([this](const std::string& destination) {
    onTheWindowThread([&] { ShowCardFolder(destination); });
  });
  list_.setCopyRunner([this](const CopyJob& job) {
    // The window shows while the copy runs: the rows already copied are gone from it. The copy
    // itself runs here, on the install's thread, which holds its card.
    onTheWindowThread([&] { refreshInstallList(); });
    return progress_.run(job);
  });
  // The card is read between an add's or an install's questions on the card looker's thread, which
  // the command's thread waits for.
  list_.setCardWorkRunner([this](const std::function<void()>& work) { looker_.workFromACommand(work); });
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this] { onTimer(); });
  timer->start(1000);
  setStatus(QString());
}

CStowellView::~CStowellView() {
  *alive_ = false;
  // A command's card work gives up; the command then ends, unless it waits in the kernel for a card
  // that does not answer (or for this thread): it is left behind, and the program ends without it.
  looker_.end();
  if (!command_.joinable()) return;
  const auto until = std::chrono::steady_clock::now() + platform::kStuckAfter;
  while (commandState_->load() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int atWork = 0;
  if (commandState_->compare_exchange_strong(atWork, 2)) {
    platform::countThreadLeftBehind();
    command_.detach();
  } else {
    command_.join();
  }
}

void CStowellView::runCommand(std::function<void()> command, std::function<void()> then) {
  listBusy_ = true;
  if (command_.joinable()) command_.join();
  commandState_ = std::make_shared<std::atomic<int>>(0);
  command_ = std::thread([command = std::move(command), then = std::move(then), state = commandState_,
                          alive = alive_, this]() mutable {
    try {
      command();
    } catch (...) {
      // A command that gave up as the program ends: nothing more is shown.
    }
    QMetaObject::invokeMethod(
        qApp,
        [alive, then = std::move(then), this] {
          if (!*alive) return;
          if (command_.joinable()) command_.join();
          listBusy_ = false;
          then();
        },
        Qt::QueuedConnection);
    int atWork = 0;
    if (!state->compare_exchange_strong(atWork, 1)) platform::threadLeftBehindEnded();
  });
}

void CStowellView::setStatus(const QString& text) {
  if (status_) status_(text);
}

void CStowellView::resizeEvent(QResizeEvent*) {
  const int w = width(), h = height();
  // The buttons are 70 pixels wide, or as wide as the widest text needs in the font at hand; the
  // lists give way to them.
  int buttonWidth = 70;
  for (const QPushButton* button : {add_, remove_, install_, deleteCard_})
    buttonWidth = std::max(buttonWidth, button->sizeHint().width());
  const int buttonX = w - 10 - buttonWidth;
  const int listWidth = buttonX - 20;
  add_->setGeometry(buttonX, 25, buttonWidth, 25);
  remove_->setGeometry(buttonX, 75, buttonWidth, 25);
  install_->setGeometry(buttonX, h - 50, buttonWidth, 25);
  deleteCard_->setGeometry(buttonX, 25, buttonWidth, 25);
  installList_->setGeometry(10, 25, listWidth, h - 50);
  tab_->setGeometry(0, 0, w, 25);
  combo_->setGeometry(10, 25, listWidth, combo_->sizeHint().height());
  cardList_->setGeometry(10, 50, listWidth, h - 75);
}

void CStowellView::install() {
  if (listBusy_) return;
  runCommand([this] { installAll(); }, [this] { refreshInstallList(); });
}

std::size_t CStowellView::installAll() {
  // A look at the card may be sweeping what copies left: the install's card work is made after it.
  return list_.InstallFiles();
}

void CStowellView::endTheWork() {
  list_.stop();
  progress_.endNow();
}

void CStowellView::refreshInstallList() {
  installList_->clear();
  for (const InstallRow& row : list_.rows()) {
    auto* item = new QTreeWidgetItem(installList_, {qs(row.name), qs(row.sizeKb), qs(row.destination)});
    item->setTextAlignment(1, Qt::AlignRight);
  }
  const bool any = !list_.rows().empty();
  remove_->setEnabled(any);
  install_->setEnabled(any);
}

bool CStowellView::addAll(const std::vector<std::string>& paths) {
  list_.setQuiet(false);
  bool complete = true;
  for (const std::string& path : paths) {
    try {
      list_.AddInstallFile(path);
    } catch (const platform::SystemError& e) {
      prompter_.message(readFailureMessage(path, e.errorNumber()), Icon::kExclamation);
      complete = false;
      break;
    }
  }
  return complete;
}

void CStowellView::addAsACommand(std::vector<std::string> paths) {
  if (listBusy_) return;
  runCommand([this, paths = std::move(paths)] { addAll(paths); }, [this] { refreshInstallList(); });
}

void CStowellView::addFiles(const std::vector<std::string>& paths) { addAsACommand(paths); }

void CStowellView::onAddButton() {
  if (listBusy_) return;
  const QString path =
      QFileDialog::getOpenFileName(this, QString(), QString(), qtFilter(loadString(IDS_FILE_FILTER)));
  if (!path.isEmpty()) addAsACommand({utf8(path)});
}

void CStowellView::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() && !listBusy_) event->acceptProposedAction();
}

void CStowellView::dropEvent(QDropEvent* event) {
  if (listBusy_) {
    event->ignore();
    return;
  }
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths.push_back(utf8(url.toLocalFile()));
  }
  event->acceptProposedAction();
  addAsACommand(std::move(paths));
}

void CStowellView::showTabControls(int index) {
  const bool card = index == 1;
  for (QWidget* w : {static_cast<QWidget*>(add_), static_cast<QWidget*>(remove_),
                     static_cast<QWidget*>(install_), static_cast<QWidget*>(installList_)}) {
    w->setVisible(!card);
  }
  for (QWidget* w : {static_cast<QWidget*>(deleteCard_), static_cast<QWidget*>(cardList_),
                     static_cast<QWidget*>(combo_)}) {
    w->setVisible(card);
  }
}

void CStowellView::showFirstFolder() {
  if (combo_->count() > 0) {
    ShowFolder(utf8(combo_->itemText(0)));
    setStatus(QString());
  }
}

void CStowellView::onTabChanged(int index) {
  showTabControls(index);
  // A command at work asks about the drive itself: the tab looks once it has ended.
  if (index != 1 || listBusy_) return;
  const std::string drive = drives_.ChooseCardDrive(kInteractive);
  if (drive.empty()) {
    setStatus(qs(loadString(IDS_NO_CARD_STATUS)));
    foldersListed_ = false;
    return;
  }
  lookAtCardIn(drive, CardSeen::kAsked, !foldersListed_);
}

void CStowellView::lookAtTheCard(CardLook look, std::function<void(const CardLookResult&)> then) {
  looker_.look(std::move(look), [this, then = std::move(then)](const CardLookResult& result) {
    // The card read was taken out while it was read, another put in its place: nothing it held
    // is the card's in the drive. The tab forgets it, and the next look sees the card anew.
    if (result.cardThere && !result.stillInDrive) {
      forgetTheCard();
      return;
    }
    then(result);
  });
}

void CStowellView::forgetTheCard() {
  looker_.forget();
  combo_->clear();
  cardList_->clear();
  snapshot_.clear();
  cardShown_ = false;
}

void CStowellView::lookAtCardIn(const std::string& drive, CardSeen seen, bool listFolders) {
  CardLook look{drive, true, std::nullopt, listFolders ? drive + "\\PALM\\PROGRAMS" : std::string(), {}};
  // What a copy cut off by pulling the card left goes when the card is seen again.
  if (seen == CardSeen::kAnew) look.sweepFor = table_.records();
  lookAtTheCard(std::move(look), [this, seen, listFolders](const CardLookResult& result) {
    if (!result.cardThere) {
      if (seen == CardSeen::kAnew) return;
      prompter_.showMessage(IDS_NO_CARDEL_ROOT);
      setStatus(qs(loadString(IDS_NO_CARD_STATUS)));
      foldersListed_ = false;
      return;
    }
    if (seen == CardSeen::kAnew) cardShown_ = true;
    if (!listFolders) return;
    FillFolders(result.subfolders);
    showFirstFolder();
  });
}

void CStowellView::FillFolders(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    const QString text = qs(folder);
    if (combo_->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0) continue;
    int at = 0;  // the combo is sorted
    while (at < combo_->count() && QString::compare(combo_->itemText(at), text, Qt::CaseInsensitive) < 0)
      ++at;
    combo_->insertItem(at, text);
  }
  if (combo_->count() > 0) {
    combo_->setCurrentIndex(0);
    currentIndex_ = 0;
  }
  foldersListed_ = true;
}

void CStowellView::FillFoldersAndSelect(const std::vector<std::string>& folders, const std::string& base,
                                        const std::string& name) {
  FillFolders(folders);
  const int found = name.empty() ? 0 : combo_->findText(qs(base + "\\" + name), Qt::MatchFixedString);
  currentIndex_ = found < 0 ? 0 : found;
  if (combo_->count() > 0) combo_->setCurrentIndex(currentIndex_);
  foldersListed_ = true;
}

QIcon CStowellView::iconFor(const CardEntry& entry) {
  const QString key = qs(iconKey(entry.name, entry.isDirectory));
  if (const auto it = icons_.find(key); it != icons_.end()) return *it;
  // By the name's kind alone: the window's thread does not look at the card.
  QFileIconProvider provider;
  QIcon icon = provider.icon(entry.isDirectory ? QFileIconProvider::Folder : QFileIconProvider::File);
  if (!entry.isDirectory) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(qs(entry.name), QMimeDatabase::MatchExtension);
    icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), icon));
  }
  icons_.insert(key, icon);
  return icon;
}

void CStowellView::ShowFolder(const std::string& folder) {
  CardLook look{driveOf(folder), false, std::nullopt, {}, folder};
  lookAtTheCard(std::move(look), [this](const CardLookResult& result) { showEntries(result.entries); });
}

void CStowellView::showEntries(const std::optional<std::vector<CardEntry>>& entries) {
  cardList_->clear();
  snapshot_.FolderChanged(entries);
  if (!entries) return;
  for (const CardEntry& entry : *entries) {
    auto* item = new QTreeWidgetItem(cardList_, {qs(entry.name), qs(sizeColumnText(entry))});
    item->setTextAlignment(1, Qt::AlignRight);
    item->setIcon(0, iconFor(entry));
    item->setData(0, kIsFolderRole, entry.isDirectory);
  }
}

void CStowellView::ShowCardFolder(const std::string& path) {
  tab_->setCurrentIndex(1);  // shows the card controls through the tab's own notification
  showTabControls(1);
  if (path.empty()) {
    setStatus(qs(loadString(IDS_NO_CARD_STATUS)));
    return;
  }
  cardShown_ = true;
  const auto slash = path.find_last_of("\\/");
  const std::string parent = slash == std::string::npos ? path : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? std::string() : path.substr(slash + 1);
  CardLook look{driveOf(path), false, std::nullopt, parent, path};
  lookAtTheCard(std::move(look), [this, parent, name](const CardLookResult& result) {
    FillFoldersAndSelect(result.subfolders, parent, name);
    showEntries(result.entries);
    setStatus(QString());
  });
}

bool CStowellView::cardLookRunning() const { return looker_.busy(); }

void CStowellView::onComboSelection(int index) {
  currentIndex_ = index;
  if (index >= 0) ShowFolder(utf8(combo_->itemText(index)));
}

void CStowellView::onComboEdited(const QString& typed) {
  const std::string text = utf8(typed);
  if (text.empty()) return;
  CardLook look{driveOf(text), false, std::nullopt, {}, text};
  lookAtTheCard(std::move(look), [this, text](const CardLookResult& result) {
    // A typed folder that cannot be listed changes nothing.
    if (!result.entries) return;
    const std::string folder = normalCardPath(text);
    int index = combo_->findText(qs(folder), Qt::MatchFixedString);
    if (index < 0) {
      combo_->addItem(qs(folder));
      index = combo_->count() - 1;
    }
    currentIndex_ = index;
    showEntries(result.entries);
    const std::string cardDrive = drives_.ChooseCardDrive(kInteractive);
    const std::string typedDrive = driveOf(folder);
    if (!typedDrive.empty() && !equalsIgnoringAsciiCase(typedDrive, cardDrive))
      drives_.SetRememberedDrive(typedDrive);
  });
}

void CStowellView::onDeleteCardFiles() {
  const std::vector<std::size_t> rows = selectedRows(*cardList_);
  if (rows.empty()) {
    showString(this, IDS_SELECT_FILES);
    return;
  }
  const std::string folder = utf8(combo_->itemText(currentIndex_));
  // The rows as they are when the user asks: the list may be shown anew while a question is open.
  std::vector<ChosenEntry> chosen;
  for (std::size_t row : rows) {
    const QTreeWidgetItem* item = cardList_->topLevelItem(static_cast<int>(row));
    chosen.push_back({utf8(item->text(0)), item->data(0, kIsFolderRole).toBool()});
  }
  if (listBusy_) return;
  drives_.setBusy(true);
  // A folder typed on another drive is the user's own: there a deletion can be undone.
  const bool onTheCard = drives_.IsHandheldDrive(driveOf(folder));
  runCommand(
      [this, onTheCard, folder, chosen] {
        if (onTheCard)
          deleteOnCard(folder, chosen);
        else
          moveToTrashAsked(folder, chosen);
      },
      [this, folder] {
        ShowFolder(folder);
        drives_.setBusy(false);
      });
}

void CStowellView::deleteOnCard(const std::string& folder, const std::vector<ChosenEntry>& chosen) {
  // The questions are about the card in the drive as they are asked. The card is held to be looked
  // at and let go of while a box is open (card_question.h); an answer acts through the hold taken
  // anew at the answer, only when that is the card the question was about. Another card put in
  // meanwhile is never touched, nor is the first one wherever it went, and no further question
  // is asked once the card was not found again: the user hears why the file was not deleted. The
  // card is held, looked at and changed on the card looker's thread, the questions asked on this
  // one.
  const CardWorkRunner runner = [this](const std::function<void()>& work) { looker_.workFromACommand(work); };
  std::shared_ptr<const platform::CardHold> card;
  runner([&] { card = platform::holdCard(folder.front()); });
  const auto onCard = [&](const std::function<void()>& work) {
    runner([&] {
      const platform::CardRun held(card);
      work();
    });
  };
  // How a box found the card at its answer, once that was not the card it was about.
  std::optional<CardAtAnswer> lost;
  const auto box = [&](const std::string& about, const std::function<void()>& show) {
    const CardAtAnswer found = boxOffCard(card, about, show, runner);
    if (!lost && found != CardAtAnswer::kSame) lost = found;
  };
  std::string deleted;
  for (const ChosenEntry& entry : chosen) {
    Answer answer = Answer::kNo;
    box(folder + "\\" + entry.name,
        [&] { answer = prompter_.askYesNo(deleteQuestion(entry.name, entry.isFolder, Deletion::kForGood)); });
    if (answer != Answer::kYes) {
      if (lost) break;
      continue;
    }
    if (lost) {
      card.reset();
      prompter_.message(deleteFailureMessage(entry.name, *lost), Icon::kExclamation);
      break;
    }
    int error = 0;
    onCard([&] { error = deleteCardEntry(folder, entry.name); });
    if (error)
      box(folder, [&] { prompter_.message(deleteFailureMessage(entry.name, error), Icon::kExclamation); });
    else
      deleted += (deleted.empty() ? "" : "\n") + entry.name;
  }
  if (deleted.empty()) return;
  // One sync for the files deleted: until it is done they may still be on the card.
  int error = 0;
  if (!lost) onCard([&] { error = syncCardFolder(folder); });
  card.reset();
  if (lost)
    prompter_.message(deleteFailureMessage(deleted, *lost), Icon::kExclamation);
  else if (error)
    prompter_.message(deleteFailureMessage(deleted, error), Icon::kExclamation);
}

void CStowellView::moveToTrashAsked(const std::string& folder, const std::vector<ChosenEntry>& chosen) {
  for (const ChosenEntry& entry : chosen) {
    if (prompter_.askYesNo(deleteQuestion(entry.name, entry.isFolder, Deletion::kToTrash)) != Answer::kYes)
      continue;
    bool trashed = false;
    try {
      trashed = moveToTrash(platform::resolveWindowsPath(folder) / entry.name);
    } catch (const platform::SystemError&) {
      // The drive is gone: nothing was moved, and the user hears so below.
    }
    if (!trashed) prompter_.message(trashFailureMessage(entry.name), Icon::kExclamation);
  }
}

void CStowellView::onTimer() {
  // The loops of an add or an install, and of its copies, run the timer too: the card is left
  // alone until it ends.
  if (progress_.running() || listBusy_) return;
  if (!commandLineDone_) {
    commandLineDone_ = true;
    if (!commandLine_.empty()) {
      // Until the run has ended, an end of the program leaves a file named not installed.
      commandLineExitCode_ = kExitFailed;
      platform::planTheEnd(kExitFailed, {});
      auto complete = std::make_shared<bool>(false);
      auto installed = std::make_shared<std::size_t>(0);
      runCommand(
          [this, complete, installed] {
            *complete = addAll(commandLine_);
            if (!list_.rows().empty() && *complete) *installed = installAll();
          },
          [this, complete, installed] {
            refreshInstallList();
            // A script must learn when a file it named did not reach the card: refused, not found,
            // named twice, a full or pulled card, or a cancelled copy.
            commandLineExitCode_ = *installed < commandLine_.size() ? kExitFailed : 0;
            if (*complete && close_) close_();
          });
      return;
    }
  }
  if (refreshRequest_) {
    refreshRequest_ = false;
    const std::string drive = drives_.ChooseCardDrive(kInteractive);
    if (!drive.empty()) {
      if (drives_.takeFolderListReset()) combo_->clear();
      lookAtCardIn(drive, CardSeen::kAsked, true);
    }
  }
  // One look at a time: the next tick looks again.
  if (tab_->currentIndex() == 0 || drives_.busy() || looker_.busy()) return;
  const std::string drive = drives_.ChooseCardDrive(kQuiet);
  if (drive.empty()) {
    if (cardShown_) showNoCard();
    return;
  }
  if (!cardShown_) {
    lookAtCardIn(drive, CardSeen::kAnew, true);
    return;
  }
  // The card shown: whether it is still there, and whether the folder shown changed.
  const std::string shown = utf8(combo_->currentText());
  lookAtTheCard({drive, true, std::nullopt, {}, shown}, [this, shown](const CardLookResult& result) {
    if (!result.cardThere) {
      showNoCard();
      return;
    }
    if (!shown.empty() && snapshot_.FolderChanged(result.entries)) showEntries(result.entries);
  });
}

void CStowellView::showNoCard() {
  forgetTheCard();
  setStatus(qs(loadString(IDS_NO_CARD_STATUS)));
}

}  // namespace stowell::ui
