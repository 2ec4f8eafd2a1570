#pragma once
// Reads the card off the window's thread, through the platform's card looker: the card tab's looks
// at the card (card_look.h), and the card work of an add, an install or a deletion, which runs on a
// thread of its own and waits there for its card work. A look's result is handed back on the
// window's thread. A look asked for while another runs waits for it, in place of any look that
// waited before; a result is handed on only when no look was asked for after it, so the tab never
// shows what it no longer asks for. Card work goes before a look that waits, after the look that
// runs (which may be sweeping what copies left). The window's thread never waits for the card.
// Once the looks end, a look stuck in the kernel is left behind (platform/ui/card_looker.h).

#include <cstdint>
#include <functional>
#include <memory>

#include "card_look.h"
#include "platform/ui/card_looker.h"

namespace stowell::ui {

class CardLooker {
 public:
  using Done = std::function<void(const CardLookResult&)>;

  CardLooker() = default;
  // Ends the looks.
  ~CardLooker();
  CardLooker(const CardLooker&) = delete;
  CardLooker& operator=(const CardLooker&) = delete;

  void look(CardLook look, Done done);
  // From the thread of a command that works on the card, never the window's: makes `work` on the
  // looker's thread once the running look has ended, and returns once it has ended too. Throws
  // platform::SystemError(ECANCELED) when the looks ended first (the program ends); it returns, or
  // throws, only once the work is no longer at work.
  void workFromACommand(const std::function<void()>& work);
  // The looks end: those waiting are dropped, and card work waited for gives up.
  void end();
  // The looks asked for so far hand on no result.
  void forget();
  // Whether a look or card work runs or waits.
  bool busy() const { return !looks_.idle(); }

 private:
  platform::ui::CardLooker looks_{platform::ui::CardLooker::Waiting::kNewestLook};
  std::uint64_t asked_ = 0;  // the number of the last look asked for
  // Whether the looker is still there, as the window's thread sees it: card work asked for from a
  // command's thread reaches it only while it is.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace stowell::ui
