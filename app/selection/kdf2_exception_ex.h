#pragma once
// The converter's exceptions as the program presents them: a name for each code, and the one
// message the user sees (maps cut from another kind of disc are on the card). Every other code is
// only reported by the run's result.

#include <functional>
#include <string>

#include "tilewright/tilewright.h"

class QWidget;

namespace orlique {

class CardExportSide;

class KDF2MapManagerExceptionEx {
 public:
  explicit KDF2MapManagerExceptionEx(const KDF2MapManagerException& e) : code_(e.code()) {}
  explicit KDF2MapManagerExceptionEx(int code) : code_(code) {}

  int code() const { return code_; }
  const char* strerr() const;
  // Codes 13 and 15 (a card whose record of an unfinished write cannot be read): the export
  // manager's conflict flag is set, which keeps every run off the card, and the message is shown
  // over `parent` (from any thread: a worker waits until the box is closed). `where` names the
  // failing operation for the log.
  void ShowErrorMsg(const std::string& where, CardExportSide& exportSide, QWidget* parent) const;

 private:
  int code_;
};

// Runs `work` on the user-interface thread and returns when it has run (directly when called
// there).
void runOnUiThread(const std::function<void()>& work);

}  // namespace orlique
