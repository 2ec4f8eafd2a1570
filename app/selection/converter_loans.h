#pragma once
// Loans of the open map's converter to callers that use it outside the selection manager's lock,
// on any thread. The converter goes only once every loan is back, so it is never freed under a
// caller that is still in a call on it. A loan lasts one call: none is held while a message box
// shows or while its thread waits for another one, or closing the map could wait for ever.

#include <condition_variable>
#include <functional>
#include <mutex>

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
  ConverterLoan(KDF2MapManager* converter, ConverterLoans* loans) : converter_(converter), loans_(loans) {}

  KDF2MapManager* converter_ = nullptr;
  ConverterLoans* loans_ = nullptr;
};

class ConverterLoans {
 public:
  // A loan of `converter` (null: an empty loan). Taken under the lock that guards the pointer, so
  // that whoever takes the pointer away after it finds the loan counted.
  ConverterLoan lend(KDF2MapManager* converter);
  // Returns once every loan is back. `whileOut` runs first, on this thread, when some loan is
  // still out, that is when this call is going to wait.
  void waitAllBack(const std::function<void()>& whileOut = nullptr);

 private:
  friend class ConverterLoan;
  void giveBack();

  std::mutex mutex_;
  std::condition_variable allBack_;
  int out_ = 0;
};

}  // namespace orlique
