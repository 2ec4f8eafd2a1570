#pragma once
// A box that waits for the user while an add, an install or a deletion works on a card. Nothing of
// the card is held while it is open: the user may take the card out, or unmount it, without the
// program keeping it busy. What the program read of the card is noted before the box, and at the
// answer the card in the drive is held anew and compared with it; an answer acts only on the card
// it was asked about. Cards are told apart by what they are (their serial with what the program
// reads of them), never by device, inode or mount id: a reader gives the next card the same
// device and folder, a FAT root has the same inode on every card, and a freed mount id is handed
// on to the next mount.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class CardHold;
}

namespace stowell {

// Runs a read or a change of the card and returns once it has ended. The program runs it off the
// window's thread, which meanwhile goes on painting while the card takes its time; without a
// runner it runs on the caller's thread.
using CardWorkRunner = std::function<void(const std::function<void()>& work)>;

// What a card is, as far as a question about the card path `about` ("E:\PALM\PROGRAMS\GAME")
// goes: its file system's serial (empty where it keeps none), the name, kind, size and time of
// change of every entry in each folder from the card's root down to the deepest folder of the
// path that is there, and the head of the bytes of the file the path names, when it names one.
// Two cards alike in all of that are the same card to a question about it.
struct CardSeen {
  std::string serial;
  std::string entries;
  bool operator==(const CardSeen&) const = default;
};

// The card `card` holds as seen for `about`, read through the hold; nothing when no card is held
// or it cannot be read.
std::optional<CardSeen> seeHeldCard(const platform::CardHold& card, const std::string& about);

// How the card a box was about is found when the user has answered.
enum class CardAtAnswer {
  kSame,     // it is in its drive, as it was
  kGone,     // no card is in its drive, or the card there cannot be read
  kChanged,  // another card is in its drive, or the card was changed meanwhile
};

// Shows `box` (a question or a message) about the card path `about` of the card `card` holds,
// which is let go of first: from the box's opening to its end nothing of the card is held. Then
// `card` holds the card in the same drive anew (a hold of no card when there is none), and the
// result tells whether that is the card the box was about. The card is read through `runner`.
CardAtAnswer boxOffCard(std::shared_ptr<const platform::CardHold>& card, const std::string& about,
                        const std::function<void()>& box, const CardWorkRunner& runner);

}  // namespace stowell
