#include "address/address_search_thread.h"

#include <cctype>
#include <new>

#include "disc/disc_searches.h"
#include "platform/ui/messages.h"
#include "terrava/terrava_exception.h"

namespace search {

namespace {

std::function<void()>& beforeSearchHook() {
  static std::function<void()> hook;
  return hook;
}

bool beginsWithDigit(const std::string& key) {
  return !key.empty() && std::isdigit(static_cast<unsigned char>(key[0]));
}

}  // namespace

AddressSearchThread::AddressSearchThread() = default;

void AddressSearchThread::setBeforeSearchHook(std::function<void()> hook) {
  beforeSearchHook() = std::move(hook);
}

AddressSearchThread::~AddressSearchThread() {
  abort_.set();
  Join();
}

void AddressSearchThread::Start(const std::string& key, QObject* page, std::intptr_t generation) {
  Join();
  results_.clear();
  abort_.reset();
  done_.reset();
  thread_ = std::thread(&AddressSearchThread::run, this, key, page, generation);
}

bool AddressSearchThread::WaitDone(std::uint32_t timeoutMs) {
  if (!thread_.joinable()) return true;
  return done_.wait(timeoutMs) == platform::WaitResult::Signalled;
}

void AddressSearchThread::Join() {
  if (thread_.joinable()) thread_.join();
}

void AddressSearchThread::run(std::string key, QObject* page, std::intptr_t generation) {
  TerravaSrch& engine = TerravaSrch::GetSoleInstance();
  std::uintptr_t outcome = kFinished;
  try {
    if (beforeSearchHook()) beforeSearchHook()();
    int flag = 0;
    if (beginsWithDigit(key)) {
      engine.SearchTelephone(nullptr, &abort_, &done_, key, results_);
    } else if (key.find('/') == std::string::npos) {
      engine.SearchAddress(nullptr, &abort_, &done_, key, results_, flag, 0);
    } else {
      // Each piece into its own list, appended in order; a cancelled piece ends the run.
      std::size_t from = 0;
      while (from <= key.size() && !abort_.isSet()) {
        const std::size_t slash = key.find('/', from);
        const std::string piece =
            key.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        TerravaIndexItems pieceResults;
        engine.SearchAddress(nullptr, &abort_, nullptr, piece, pieceResults, flag, 0);
        for (auto& item : pieceResults) results_.push_back(std::move(item));
        if (slash == std::string::npos) break;
        from = slash + 1;
      }
    }
    if (abort_.isSet()) outcome = kAborted;
  } catch (const TerravaSrchException&) {
    outcome = kFailed;
  } catch (const TerravaException&) {
    outcome = kFailed;
  } catch (const std::bad_alloc&) {
    outcome = kFailed;
  }
  if (outcome == kFailed) results_.clear();
  done_.set();
  // The page learns of the end on its own thread. It outlives the thread: it joins it before it
  // goes, and a notice still queued then is dropped with the page.
  if (page) platform::ui::postMessage(page, UM_SEARCH_DONE, outcome, generation);
}

}  // namespace search
