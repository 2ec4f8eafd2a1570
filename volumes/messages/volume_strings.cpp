#include "messages/volume_strings.h"

#include "platform/ui/string_table.h"

namespace discora {
namespace {

const platform::ui::StringTable& table() {
  static const platform::ui::StringTable strings{
      {strings::kPackFolderName, "\\VolumeManager"},
      {strings::kPathNotAccessible, "パス\"%1\"にアクセスできません"},
      {strings::kRebuiltPackSuffix, " （Voyelle）"},
  };
  return strings;
}

}  // namespace

std::string volumeString(unsigned id) { return table().utf8(id); }

std::string volumeString(unsigned id, const std::string& argument) {
  return platform::ui::formatString(table().text(id), {QString::fromUtf8(argument)}).toStdString();
}

}  // namespace discora
