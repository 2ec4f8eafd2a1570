/*
 * Keeps texts by number and fills in their placeholders; a number that is not in the table gives a
 * null QString.
 */
#include "platform/ui/string_table.h"

#include <vector>

namespace platform::ui {

StringTable::StringTable(std::initializer_list<std::pair<unsigned, const char*>> entries) {
  for (const auto& [id, text] : entries) add(id, text);
}

// A repeated id replaces the earlier text.
void StringTable::add(unsigned id, const char* utf8) { texts_[id] = QString::fromUtf8(utf8); }

QString StringTable::text(unsigned id) const {
  auto it = texts_.find(id);
  return it == texts_.end() ? QString() : it->second;
}

std::string StringTable::utf8(unsigned id) const { return text(id).toStdString(); }

QString formatString(const QString& text, std::initializer_list<QString> args) {
  std::vector<QString> values(args);
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    QChar c = text[i];
    if (c == u'%' && i + 1 < text.size()) {
      QChar next = text[i + 1];
      // One digit counts, from 1: with two values "%2" gives values[1], "%3" stays as written, and
      // "%12" is the first value followed by a 2. Inserted values are not scanned for placeholders
      // again.
      if (next >= u'1' && next <= u'9') {
        std::size_t index = next.unicode() - u'1';
        if (index < values.size()) {
          out += values[index];
          ++i;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

QString withDriveLetter(QString text, char drive) {
  // Drive 0 removes each %c.
  return text.replace(QStringLiteral("%c"), drive ? QString(QChar::fromLatin1(drive)) : QString());
}

}  // namespace platform::ui
