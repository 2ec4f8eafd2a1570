#pragma once
// A question to the user about the card in the card drive, a deletion's confirmation: the card it
// names is the card in the drive as it is asked. Hold the question open while the box is up and
// until what the answer starts has run: the deletion (RunModalTask) then acts only on that card.
// Another card in the drive when the answer comes (the user swapped cards while the box was open)
// is told so and left as it was, and no card at all is told as no card.
//
//   const convoya::CardQuestion question;
//   if (!question.mayAsk()) return;   // the user was told why
//   ... the box; on yes: DataExportManager::GetSoleInstance().RunModalTask(...)
//
// User-interface thread only.

#include <memory>

#include "convoya/convoya_export.h"

namespace convoya {

class CONVOYA_EXPORT CardQuestion {
 public:
  // Looks at the card drive first, with the card-reading wait dialog up while the look takes long,
  // so that no question is asked about a card the program has not read: another card than the
  // one read is read now and the user told it was changed; without a card the user is told none
  // is in the drive. The card asked about is noted as that look found it, with the card changes
  // counted so far.
  CardQuestion();
  ~CardQuestion();
  CardQuestion(const CardQuestion&) = delete;
  CardQuestion& operator=(const CardQuestion&) = delete;

  // The card in the drive is the card the program read: the question may be asked.
  bool mayAsk() const;

  struct Asked;

 private:
  std::unique_ptr<Asked> asked_;
};

// A look at the card drive now, as the presence poll and the device notices make it; returns once
// its result, and what follows from it (the card read, its write test), has been handled on the
// user-interface thread, which handles its events meanwhile. Tests that change the card under the
// running program call it to let the program see the change.
CONVOYA_EXPORT void seeTheCardNow();

}  // namespace convoya
