#pragma once
// The message boxes Stowell's logic shows, as a seam: the program shows them on screen, tests
// answer them.

#include <string>

namespace stowell {

enum class Icon { kExclamation, kQuestion, kInformation };
enum class Answer { kOk, kYes, kNo };

class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual void message(const std::string& text, Icon icon) = 0;
  // A box with Yes and No buttons.
  virtual Answer askYesNo(const std::string& text) = 0;
};

}  // namespace stowell
