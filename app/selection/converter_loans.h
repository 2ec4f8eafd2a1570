#pragma once
// Loans of the open map's converter to callers that use it outside the selection manager's lock,
// on any thread. The converter goes only once every loan of it is back, so it is never freed under
// a caller that is still in a call on it. A loan lasts one call: none is held while a message box
// shows or while its thread waits for another one.
//
// Closing the map never waits for the loans: a call on a card that no longer answers holds its
// loan for as long as the card likes, and the map closes on the window's thread. The closed map's
// converter is handed over instead, and goes on a thread of its own once its loans are back (its
// end joins its worker, which a card may hold too).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class KDF2MapManager;

namespace orlique {

class ConverterLoans;

// The converter for one call, or none (no map is open, or the converter refused it).
class ConverterLoan {
 public:
  ConverterLoan() = default;
  ConverterLoan(ConverterLoan&& other) noexcept;
  ConverterLoan& operator=(ConverterLoan&&) = delete;
  ~ConverterLoan();

  explicit operator bool() const { return converter_ != nullptr; }
  KDF2MapManager* operator->() const { return converter_; }
  KDF2MapManager& operator*() const { return *converter_; }

 private:
  friend class ConverterLoans;
  struct Count;
  ConverterLoan(KDF2MapManager* converter, std::shared_ptr<Count> count)
      : converter_(converter), count_(std::move(count)) {}

  KDF2MapManager* converter_ = nullptr;
  std::shared_ptr<Count> count_;
};

class ConverterLoans {
 public:
  ConverterLoans();
  // Waits for the converters handed over to go, a few seconds at the most (endRetired).
  ~ConverterLoans();
  ConverterLoans(const ConverterLoans&) = delete;
  ConverterLoans& operator=(const ConverterLoans&) = delete;

  // A loan of `converter` (null: an empty loan). Taken under the lock that guards the pointer, so
  // that whoever takes the pointer away after it finds the loan counted.
  ConverterLoan lend(KDF2MapManager* converter);
  // The converter lent so far has been taken away (under that lock): `destroy` makes it go, on a
  // thread of its own once every loan of it is back, never on the calling thread. Loans made from
  // now on are of the next converter. `whileOut` runs first on that thread when some loan is still
  // out, that is when it is going to wait.
  void retire(std::function<void()> destroy, std::function<void()> whileOut = nullptr);
  // Whether a converter handed over has not gone yet.
  bool retiring() const;
  // At the end: the converters handed over go, waited for `within` at the most; one still held by
  // a card that no longer answers is left behind (platform/threads_left_behind.h).
  void endRetired(std::chrono::milliseconds within);

 private:
  struct Retired;

  std::shared_ptr<ConverterLoan::Count> count_;
  std::shared_ptr<Retired> retired_;
};

}  // namespace orlique
