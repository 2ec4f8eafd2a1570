#pragma once
// Reads the card off the window's thread, one turn at a time on a thread of its own: the card
// tab's looks at the card (card_look.h), and the card work of an add or an install, which waits
// for it. A look's result is handed back on the window's thread. A look asked for while a turn
// runs waits for it, in place of any look that waited before; a result is handed on only when no
// look was asked for after it, so the tab never shows what it no longer asks for. Card work goes
// before a look that waits, in the order it was asked for.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <thread>

#include "card_look.h"

class QObject;

namespace stowell::ui {

class CardLooker {
 public:
  using Done = std::function<void(const CardLookResult&)>;

  // The results arrive as queued calls on `receiver`'s thread; none arrives once it is gone.
  explicit CardLooker(QObject* receiver) : receiver_(receiver) {}
  // Waits for the running turn's thread.
  ~CardLooker();
  CardLooker(const CardLooker&) = delete;
  CardLooker& operator=(const CardLooker&) = delete;

  void look(CardLook look, Done done);
  // Makes `work` on the looker's thread once the running turn has ended, and returns once it has
  // ended too. Meanwhile the window's thread goes on with its events, paints and timers, while
  // the user's input waits for the work to end: nothing the user does starts while the card is
  // read between an add's or an install's questions.
  void runAndWait(const std::function<void()>& work);
  // The looks asked for so far hand on no result.
  void forget();
  // Whether a look or card work runs or waits.
  bool busy() const { return running_; }
  // Called once nothing runs or waits any more.
  void whenIdle(std::function<void()> idle) { idle_ = std::move(idle); }

 private:
  // One turn of the thread: what it does there, and then what the window's thread does after it.
  struct Turn {
    std::function<void()> onThread;
    std::function<void()> after;
  };
  void start(Turn turn);
  // Ends turn `number` on the window's thread, once its thread has done its part, and starts the
  // next; nothing for a turn ended already.
  void finished(std::uint64_t number);

  QObject* receiver_;
  std::thread thread_;
  bool running_ = false;
  std::uint64_t started_ = 0;  // the number of the running turn, or of the last one
  std::function<void()> after_;  // of the running turn
  std::deque<Turn> work_;        // card work waiting, in the order asked for
  std::optional<Turn> waitingLook_;
  std::uint64_t asked_ = 0;  // the number of the last look asked for
  std::function<void()> idle_;
};

}  // namespace stowell::ui
