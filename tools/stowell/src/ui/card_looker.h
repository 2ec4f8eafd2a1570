#pragma once
// Makes the card tab's looks at the card (card_look.h) on a thread of their own, one at a time,
// and hands each result back on the window's thread. A look asked for while one runs waits for
// it, in place of any look that waited before; a result is handed on only when no look was asked
// for after it, so the tab never shows what it no longer asks for.

#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "card_look.h"

class QObject;

namespace stowell::ui {

class CardLooker {
 public:
  using Done = std::function<void(const CardLookResult&)>;

  // The results arrive as queued calls on `receiver`'s thread; none arrives once it is gone.
  explicit CardLooker(QObject* receiver) : receiver_(receiver) {}
  // Waits for the running look's thread.
  ~CardLooker();
  CardLooker(const CardLooker&) = delete;
  CardLooker& operator=(const CardLooker&) = delete;

  void look(CardLook look, Done done);
  // The looks asked for so far hand on no result.
  void forget();
  // Whether a look runs or waits.
  bool busy() const { return running_; }
  // Called once no look runs or waits any more.
  void whenIdle(std::function<void()> idle) { idle_ = std::move(idle); }

 private:
  void start(CardLook look, Done done);
  void finished(std::uint64_t serial, const CardLookResult& result);

  QObject* receiver_;
  std::thread thread_;
  bool running_ = false;
  std::uint64_t asked_ = 0;  // the number of the last look asked for
  Done done_;                // of the running look
  std::optional<std::pair<CardLook, Done>> waiting_;
  std::function<void()> idle_;
};

}  // namespace stowell::ui
