#pragma once
// Disc, card and postal texts are CP932 bytes; widgets show QString. These are the one crossing
// between them. A character that cannot be converted becomes U+FFFD (resp. '?') rather than
// losing the rest of the text.

#include <QString>
#include <string>
#include <string_view>

#include "platform/ui/platform_ui_export.h"

namespace platform::ui {

PLATFORM_UI_EXPORT QString fromCp932(std::string_view cp932);
PLATFORM_UI_EXPORT std::string toCp932(const QString& text);

}  // namespace platform::ui
