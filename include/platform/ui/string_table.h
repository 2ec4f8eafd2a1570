#pragma once
// A library's string resources: UTF-8 texts keyed by their resource id.

#include <QString>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/ui/platform_ui_export.h"

namespace platform::ui {

class PLATFORM_UI_EXPORT StringTable {
 public:
  StringTable() = default;
  StringTable(std::initializer_list<std::pair<unsigned, const char*>> entries);

  void add(unsigned id, const char* utf8);
  bool contains(unsigned id) const { return texts_.count(id) != 0; }
  // The text of `id`, empty when the table has none (as LoadString gives nothing).
  QString text(unsigned id) const;
  std::string utf8(unsigned id) const;
  std::size_t size() const { return texts_.size(); }

 private:
  std::unordered_map<unsigned, QString> texts_;
};

// Replaces %1..%9 in `text` by the arguments, in one pass (a replacement is not scanned again);
// "%%" stays as it is, and a %n without an argument is left in place.
PLATFORM_UI_EXPORT QString formatString(const QString& text, std::initializer_list<QString> args);

// Puts a drive letter where `text` says "%c". With no drive chosen (0) the place stays empty: a
// NUL character inside a message would cut what the user reads.
PLATFORM_UI_EXPORT QString withDriveLetter(QString text, char drive);

}  // namespace platform::ui
