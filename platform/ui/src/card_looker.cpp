#include "platform/ui/card_looker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>

#include "platform/look_give_up.h"
#include "platform/test_slowing.h"
#include "platform/threads_left_behind.h"
#include "platform/ui/modal_loops.h"

namespace platform::ui {

namespace {

std::function<int()>& endWhereItStandsHook() {
  static std::function<int()> end;
  return end;
}

// Every looker of the process, for endCardLooks: made, ended and destroyed on the user-interface
// thread. Never destroyed itself: a looker held by an object of static duration goes at the exit,
// after the list would have gone.
std::vector<CardLooker*>& lookers() {
  static auto* const all = new std::vector<CardLooker*>;
  return *all;
}

[[noreturn]] void endWhereItStands() {
  int code = EXIT_FAILURE;
  if (const std::function<int()>& end = endWhereItStandsHook()) code = end();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

// One look, from its launch to its end. The looker's thread owns it with the looker: a look left
// behind keeps it alive after its looker has gone.
struct CardLooker::Run {
  std::uint64_t number = 0;
  std::atomic<bool> stop{false};
  std::shared_ptr<WorkRecord> work;  // the card work it runs, when it runs some
  std::mutex mutex;
  std::condition_variable ended;
  // Under the mutex:
  bool finished = false;    // the look has done its part
  bool abandoned = false;   // left behind: nobody waits for it any more
  Handle found;             // what it found, to be handled
  QObject* tell = nullptr;  // where its end is told; null once nobody listens
};

// The card work a caller waits for.
struct CardLooker::WorkRecord {
  std::atomic<bool> handled{false};    // its end was handled: the caller may go on
  std::atomic<bool> completed{false};  // it ran to its end, not told to give up
  std::atomic<bool> abandoned{false};  // left behind in the kernel, still using the caller's frame
  std::exception_ptr failure;          // what it threw; read once it has ended
};

namespace {

class LookDoneEvent final : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 0x0466);
  explicit LookDoneEvent(std::uint64_t number) : QEvent(kType), number(number) {}
  const std::uint64_t number;
};

// The one place a look is made: everything the looker runs on its thread runs through here, under
// the look's stop flag.
CardLooker::Handle makeTheLook(const CardLooker::Look& look, const std::atomic<bool>& stop) {
  // Every call it makes to the card through the file system gives up once it is told to.
  const GiveUpScope givingUp(&stop);
  // A test run may hold every look back a while, before it starts and again before what it found
  // (and what that holds of the card) is handed over: what a test judges comes from a look then
  // always late, never only on a busy machine.
  slowForTests(SlowedStep::kCardLook, &stop);
  CardLooker::Handle found;
  try {
    found = look(stop);
  } catch (...) {
    // Told to give up, what it found goes unhandled anyway; otherwise what it threw is thrown where
    // it is handled, as if the look had been made there.
    if (stop) return nullptr;
    found = [failure = std::current_exception()] { std::rethrow_exception(failure); };
  }
  slowForTests(SlowedStep::kCardLook, &stop);
  return found;
}

}  // namespace

class CardLooker::Receiver final : public QObject {
 public:
  explicit Receiver(CardLooker& looker) : looker_(looker) {}
  bool event(QEvent* event) override {
    if (event->type() != LookDoneEvent::kType) return QObject::event(event);
    looker_.lookDone(static_cast<LookDoneEvent*>(event)->number);
    return true;
  }

 private:
  CardLooker& looker_;
};

CardLooker::CardLooker(Waiting waiting) : policy_(waiting), receiver_(std::make_unique<Receiver>(*this)) {
  lookers().push_back(this);
}

CardLooker::~CardLooker() {
  std::erase(lookers(), this);
  stop();
}

void CardLooker::end() { quit(); }

void endCardLooks() {
  // A looker ended may be destroyed by what the end wakes; each is ended from a copy of the list.
  const std::vector<CardLooker*> all = lookers();
  for (CardLooker* looker : all)
    if (std::find(lookers().begin(), lookers().end(), looker) != lookers().end()) looker->end();
}

void CardLooker::start(Prepare prepare, bool first) {
  if (ending_) return;
  if (policy_ == Waiting::kNewestLook) dropWaiting();
  if (first)
    waiting_.push_front({std::move(prepare), nullptr});
  else
    waiting_.push_back({std::move(prepare), nullptr});
  if (!running_ && !handling_) startNext();
}

void CardLooker::dropWaiting() {
  std::erase_if(waiting_, [](const Queued& queued) { return !queued.work; });
}

void CardLooker::startNext() {
  while (!running_ && !waiting_.empty()) {
    Queued next = std::move(waiting_.front());
    waiting_.pop_front();
    Look look = next.prepare();
    if (look) launch(std::move(look), std::move(next.work));
  }
}

void CardLooker::launch(Look look, std::shared_ptr<WorkRecord> work) {
  if (thread_.joinable()) thread_.join();
  auto run = std::make_shared<Run>();
  run->number = ++launched_;
  run->work = std::move(work);
  run->tell = receiver_.get();
  running_ = run;
  thread_ = std::thread([run = std::move(run), look = std::move(look)]() mutable {
    Handle found = makeTheLook(look, run->stop);
    look = nullptr;
    bool leftBehindHere = false;
    {
      std::lock_guard lock(run->mutex);
      run->finished = true;
      leftBehindHere = run->abandoned;
      if (!leftBehindHere) {
        run->found = std::move(found);
        if (run->tell) QCoreApplication::postEvent(run->tell, new LookDoneEvent(run->number));
      }
      run->ended.notify_all();
    }
    if (!leftBehindHere) return;
    // Nobody waits for it: what it holds goes here, and the process may end once it has.
    found = nullptr;
    run.reset();
    threadLeftBehindEnded();
  });
}

void CardLooker::lookDone(std::uint64_t number) {
  if (!running_ || running_->number != number) return;
  const std::shared_ptr<Run> run = std::exchange(running_, nullptr);
  thread_.join();
  Handle found;
  {
    std::lock_guard lock(run->mutex);
    found = std::exchange(run->found, nullptr);
  }
  // The next look starts once this one is handled: it may ask for looks of its own, first. Work run
  // while a look is handled is handled within that handling, which goes on after it.
  const bool within = std::exchange(handling_, true);
  if (found) found();
  handling_ = within;
  if (within) {
    wakeWaiters();
    return;
  }
  startNext();
  if (idle() && whenIdle_) whenIdle_();
  wakeWaiters();
}

bool CardLooker::runAndWait(const Work& work) {
  if (ending_) return false;
  auto record = std::make_shared<WorkRecord>();
  // The work uses what the caller's frame holds: it is joined before this returns, or the program
  // ends where it stands.
  Look look = [&work, record](const std::atomic<bool>& stop) -> Handle {
    // Told to give up only once it had made its last call, it has read all it reads.
    const GiveUpScope givingUp(&stop);
    try {
      work(stop);
    } catch (...) {
      record->failure = std::current_exception();
    }
    record->completed = !givingUp.gaveUp();
    return [record] { record->handled = true; };
  };
  const unsigned stops = stops_;
  if (handling_) {
    // Looks wait for the handling to end, and so for this: only other such work may be running.
    waitUntil([&] { return !running_ || stops_ != stops; }, false);
    if (stops_ != stops) return false;
    launch(std::move(look), record);
  } else {
    waiting_.push_front({[look = std::move(look)] { return look; }, record});
    if (!running_) startNext();
  }
  waitUntil([&] { return record->handled || stops_ != stops; }, false);
  if (record->abandoned) endWhereItStands();
  if (!record->completed) return false;
  if (record->failure) std::rethrow_exception(record->failure);
  return true;
}

void CardLooker::wakeWaiters() {
  for (const QPointer<QEventLoop>& loop : loops_)
    if (loop) loop->quit();
}

bool CardLooker::waitUntil(const std::function<bool()>& done, bool userInput) {
  const ModalLoopScope serving;
  while (!done()) {
    if (ending_) return false;
    QEventLoop loop;
    loops_.push_back(&loop);
    int result = 0;
    if (!done()) result = loop.exec(userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    loops_.pop_back();
    // Once the application quits, every event loop returns at once: nothing this waits for can
    // come through one any more.
    if (result < 0) quit();
  }
  return true;
}

void CardLooker::quit() {
  ending_ = true;
  stop();
}

void CardLooker::stop() {
  waiting_.clear();
  ++stops_;
  if (const std::shared_ptr<Run> run = std::exchange(running_, nullptr)) {
    run->stop = true;
    bool ended = false;
    {
      std::unique_lock lock(run->mutex);
      run->tell = nullptr;  // what it found goes unhandled
      ended = run->ended.wait_for(lock, kStuckAfter, [&] { return run->finished; });
      if (!ended) {
        run->abandoned = true;
        if (run->work) run->work->abandoned = true;
        countThreadLeftBehind();
      }
      run->found = nullptr;
    }
    if (ended)
      thread_.join();
    else
      thread_.detach();
  } else if (thread_.joinable()) {
    thread_.join();
  }
  QCoreApplication::removePostedEvents(receiver_.get(), LookDoneEvent::kType);
  wakeWaiters();
}

void setEndWhereItStands(std::function<int()> end) { endWhereItStandsHook() = std::move(end); }

}  // namespace platform::ui
