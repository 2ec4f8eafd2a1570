#pragma once
// The program's notes of its card writes: each write is noted in the program's settings (the
// registry store, each change on the medium when it returns) before its record reaches the card,
// with the card it is on (its file system's serial), and the note goes once that record is gone from
// the card. A record found on the card is put right without asking only when the program saw a write
// of its own leave it there: noted for that card, and found as the card was first seen (the
// program's start, the card put in) or left there by a write of this program's since. A copy of the
// card on another card (another serial) holds a record the program did not see left there. A record that appears on a card the program has been looking at while no write of its own
// was under way there was copied in, whatever its note says; it, and any other record (from another
// machine or user, of an earlier version), is only told and offered.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "tilewright/tilewright.h"

namespace orlique {

class RunNotes final : public KDF2RunNotes {
 public:
  // The notes under the program's settings key `rootKey` ("Software\Vorn\Orlique\2.0").
  explicit RunNotes(std::string rootKey = {});

  void NoteRun(std::uint64_t run, std::int64_t startedAt, const std::string& mapName,
               const std::string& card) override;
  void DropRun(std::uint64_t run) override;
  bool LeftByItsOwnRun(std::uint64_t run, const std::string& card) override;
  void FoundNoRecord() override;

  // The card went out of the drive: the card seen next is seen for the first time.
  void cardLeft();
  // The card the write `run` is noted on in the settings, when it is noted with one.
  std::optional<std::string> noted(std::uint64_t run) const;

 private:
  std::string keyPath() const;

  const std::string rootKey_;
  mutable std::mutex lock_;
  // A look found the card without a record since it was first seen.
  bool watchedWithoutRecord_ = false;
  // The write of this program's whose record is on the card, as far as the program saw: noted by
  // this process and not seen gone.
  struct OwnRun {
    std::uint64_t run;
    std::string card;
  };
  std::optional<OwnRun> ownRun_;
};

}  // namespace orlique
