/*
 * Looks up the manager's texts by id in a table built on first use, and fills in an argument where
 * a text has a placeholder.
 */
#include "messages/volume_strings.h"

#include <map>

namespace discora {
namespace {

const std::map<unsigned, std::string>& table() {
  static const std::map<unsigned, std::string> strings{
      {strings::kPackFolderName, "\\VolumeManager"},
      {strings::kPathNotAccessible, "パス\"%1\"にアクセスできません"},
      {strings::kRebuiltPackSuffix, " （Voyelle）"},
  };
  return strings;
}

}  // namespace

std::string volumeString(unsigned id) {
  const auto found = table().find(id);
  return found == table().end() ? std::string() : found->second;
}

std::string volumeString(unsigned id, const std::string& argument) {
  std::string text = volumeString(id);
  // The search resumes behind the inserted text, so a path that itself contains "%1" is not
  // expanded again and the loop ends.
  for (std::size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at + argument.size()))
    text.replace(at, 2, argument);
  return text;
}

}  // namespace discora
