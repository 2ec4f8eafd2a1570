#pragma once
// A question to the user about the card in the card drive: the card it names is the card in the
// drive as it is asked. Hold the question open while the box is up and until what the answer
// starts has run. Another card in the drive when the answer comes (the user swapped cards while
// the box was open) is told so and left as it was, and no card at all is told as no card.
//
// A deletion's confirmation looks at the card first, off this thread, and is asked once the look
// has been handled; its deletion (RunModalTask) acts only on that card:
//
//   convoya::CardQuestion::lookFirst([](std::shared_ptr<convoya::CardQuestion> question) {
//     if (!question) return;   // the user was told why
//     ... the box; on yes: DataExportManager::GetSoleInstance().RunModalTask(...)
//   });
//
// A question about what the program read of the card, whose answer reserves data for it (a file
// of another disc to be overwritten), asks about the card as read, and the answer acts only while
// that is still the card read:
//
//   const convoya::CardQuestion question(convoya::CardQuestion::Answer::kReserves);
//   ... the box
//   if (!question.answerMayAct()) return;   // the user was told why
//
// User-interface thread only.

#include <functional>
#include <memory>

#include "convoya/convoya_export.h"

namespace convoya {

class CONVOYA_EXPORT CardQuestion {
 public:
  // What the answer does, and so what the user is told when it cannot be done.
  enum class Answer {
    // Deletes from the card: the card drive is looked at first, with the card-reading wait dialog
    // up while the look takes long, so that no question is asked about a card the program has not
    // read: another card than the one read is read now and the user told it was changed; without
    // a card the user is told none is in the drive.
    kDeletes,
    // Reserves data for the card as the program read it: no look, for the question comes out of
    // that reading (and may be asked during it, a card put back met again, which a look would
    // wait for); any other card is read, and the reservations reset, before a run starts.
    kReserves,
  };

  // The card asked about is noted as the program knows it then, with the card changes counted so
  // far: a reservation's question (kReserves).
  explicit CardQuestion(Answer answer);
  // A deletion's question: the card drive is looked at off this thread first, and `then` called
  // once the look has been handled, with the question open, or with none when it must not be asked
  // (the user was told why: no card, or another card than the one read). Not called once the
  // program's looks at the card have ended.
  static void lookFirst(std::function<void(std::shared_ptr<CardQuestion>)> then);
  ~CardQuestion();
  CardQuestion(const CardQuestion&) = delete;
  CardQuestion& operator=(const CardQuestion&) = delete;

  // The card in the drive is the card the program read: the question may be asked (always, for a
  // reservation's question).
  bool mayAsk() const;

  // Whether the answer, given now, may act: no other card has been read in the card's place since
  // the question was asked, and the card the program saw then is not seen gone now (taken out and
  // put back unchanged, it is the card asked about). Otherwise the user is told why the answer
  // does nothing. As the program has seen the drive: a deletion's task looks again as it starts.
  bool answerMayAct() const;

  struct Asked;

 private:
  explicit CardQuestion(std::shared_ptr<Asked> asked);
  std::shared_ptr<Asked> asked_;
};

// For tests: a look at the card drive now, as the presence poll and the device notices make it;
// returns once its result, and what follows from it (the card read, its write test), has been
// handled on the user-interface thread, which handles its events meanwhile. Tests that change the
// card under the running program call it to let the program see the change.
CONVOYA_EXPORT void seeTheCardNow();

// Whether the program is done with the card for now: no run or deletion works on it or waits for
// its last step to end, and no look at the card drive runs, waits or is wanted (a write test, the
// card read again after a run). What it showed or posted on the way may still wait in the event
// queue. Tests wait for it before they judge the card, or what the program shows of it.
CONVOYA_EXPORT bool cardWorkSettled();

// Runs `read`, the exporters' reading of the card (a card come in, the card drive chosen, a map
// opened with a card in the drive, what a reservation is made from), on the thread where the looks
// at the card drive are made, one at a time, before the looks that wait; then `then` on this
// thread, which never waits for it: it goes on with its events and the user's input meanwhile, and
// the card-reading wait dialog shows once the read takes long. `read` owns what it uses and reads
// into values of its own (the card may keep it past the program's end), touches nothing this thread
// uses, throws nothing and asks no question: those are asked in `then`. `then` is not called once
// the looks have ended (the program ends). Called off the user-interface thread, or without an
// application, both run here.
CONVOYA_EXPORT void readOffTheWindowThread(std::function<void()> read, std::function<void()> then);

// DataExportManager::RunModalTask with a task that owns what it uses: the box that says the card's
// data are being deleted holds the main window's input while `task` runs on a thread of its own,
// and `task` ends it with EndModalTask (or by returning). The box, or the main window, closed as the
// window manager closes it ends the program meanwhile, `task` left to the card: it may outlive the
// caller, and what it fills in is read only when this returns true (the box ended, or the task not
// run at all, the user told why).
CONVOYA_EXPORT bool runModalTask(int kind, std::function<void()> task);

}  // namespace convoya
