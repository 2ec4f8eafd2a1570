/*
 * Converts between Qt strings and CP932 bytes, going through UTF-8 in both directions.
 */
#include "platform/ui/cp932_text.h"

#include "platform/text.h"

namespace platform::ui {

QString fromCp932(std::string_view cp932) { return QString::fromStdString(cp932ToUtf8Lossy(cp932)); }

std::string toCp932(const QString& text) { return utf8ToCp932Lossy(text.toStdString()); }

}  // namespace platform::ui
