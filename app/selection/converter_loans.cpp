#include "converter_loans.h"

#include <utility>

namespace orlique {

ConverterLoan::ConverterLoan(ConverterLoan&& other) noexcept
    : converter_(std::exchange(other.converter_, nullptr)), loans_(std::exchange(other.loans_, nullptr)) {}

ConverterLoan::~ConverterLoan() {
  if (loans_) loans_->giveBack();
}

ConverterLoan ConverterLoans::lend(KDF2MapManager* converter) {
  if (!converter) return {};
  std::lock_guard<std::mutex> lock(mutex_);
  ++out_;
  return ConverterLoan(converter, this);
}

void ConverterLoans::giveBack() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (--out_ == 0) allBack_.notify_all();
}

void ConverterLoans::waitAllBack(const std::function<void()>& whileOut) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (out_ == 0) return;
  if (whileOut) {
    lock.unlock();
    whileOut();
    lock.lock();
  }
  allBack_.wait(lock, [this] { return out_ == 0; });
}

}  // namespace orlique
