#pragma once
// Reads the card off the window's thread, through the platform's card looker: the card tab's looks
// at the card (card_look.h), and the card work of an add or an install, which waits for it. A
// look's result is handed back on the window's thread. A look asked for while another runs waits
// for it, in place of any look that waited before; a result is handed on only when no look was
// asked for after it, so the tab never shows what it no longer asks for. Card work goes before a
// look that waits. Every wait ends once the application quits, and a look stuck in the kernel then
// is left behind (platform/ui/card_looker.h).

#include <cstdint>
#include <functional>

#include "card_look.h"
#include "platform/ui/card_looker.h"

namespace stowell::ui {

class CardLooker {
 public:
  using Done = std::function<void(const CardLookResult&)>;

  CardLooker() = default;
  CardLooker(const CardLooker&) = delete;
  CardLooker& operator=(const CardLooker&) = delete;

  void look(CardLook look, Done done);
  // Makes `work` on the looker's thread once the running look has ended, and returns once it has
  // ended too. Meanwhile the window's thread goes on with its events, paints and timers, while
  // the user's input waits for the work to end: nothing the user does starts while the card is
  // read between an add's or an install's questions. False when the application quit first.
  bool runAndWait(const std::function<void()>& work);
  // Returns once no look or card work runs or waits; the user's input waits meanwhile.
  void waitUntilIdle();
  // The looks asked for so far hand on no result.
  void forget();
  // Whether a look or card work runs or waits.
  bool busy() const { return !looks_.idle(); }

 private:
  platform::ui::CardLooker looks_{platform::ui::CardLooker::Waiting::kNewestLook};
  std::uint64_t asked_ = 0;  // the number of the last look asked for
};

}  // namespace stowell::ui
