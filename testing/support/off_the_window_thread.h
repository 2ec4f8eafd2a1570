#pragma once
// Card calls a test makes itself, as the program makes them: off the window's thread. The program
// calls a card only from threads of its own, and the test build's check fails a test whose window's
// thread calls one (include/platform/card_call_check.h); a test that calls the program's card work
// itself (a run's step, a look) calls it here. The window's thread handles its events meanwhile: the
// work may send to it (a box over the main window) and wait for the answer, as from a run's thread.

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace testsupport {

// Runs `call` on a thread of its own and gives back what it returns (or throws what it throws).
template <class Call>
auto offTheWindowThread(Call call) -> std::invoke_result_t<Call> {
  using Result = std::invoke_result_t<Call>;
  std::exception_ptr failure;
  std::atomic<bool> done{false};
  std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
  std::thread worker([&] {
    try {
      if constexpr (std::is_void_v<Result>)
        call();
      else
        result.emplace(call());
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
  });
  while (!done) {
    if (QCoreApplication::instance())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.join();
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

}  // namespace testsupport
