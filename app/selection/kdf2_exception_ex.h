#pragma once
// The converter's exceptions as the program presents them: a name for each code, and the one
// message the user sees (maps cut from another kind of disc are on the card). Every other code is
// only reported by the run's result.

#include <functional>
#include <string>
#include <utility>

#include "tilewright/tilewright.h"

class QString;
class QWidget;

namespace orlique {

class CardExportSide;

class KDF2MapManagerExceptionEx {
 public:
  explicit KDF2MapManagerExceptionEx(const KDF2MapManagerException& e) : code_(e.code()), file_(e.file()) {}
  explicit KDF2MapManagerExceptionEx(int code, std::string file = {}) : code_(code), file_(std::move(file)) {}

  int code() const { return code_; }
  const char* strerr() const;
  // Codes 13, 15 (a card whose record of an unfinished write cannot be read) and 17 (a map file on
  // the card that does not read whole, named): the export manager's conflict flag is set, which keeps
  // every run off the card, and the message is shown over `parent` (from any thread: a worker waits
  // until the box is closed). Code 16 (a card holding the record of a write cut off, still changing)
  // only shows its message. `where` names the failing operation for the log.
  void ShowErrorMsg(const std::string& where, CardExportSide& exportSide, QWidget* parent) const;
  // The message of code 17 for `file`, a drive path.
  // The box for a card file that does not read whole (CardFileDamaged, or SharedCardFileDamaged for
  // a vendor list that deleting this map's data cannot mend).
  static QString DamagedFileText(const std::string& file,
                                 std::int32_t code = KDF2MapManagerException::CardFileDamaged);

 private:
  int code_;
  std::string file_;
};

// Runs `work` on the user-interface thread and returns when it has run (directly when called
// there).
void runOnUiThread(const std::function<void()>& work);

}  // namespace orlique
