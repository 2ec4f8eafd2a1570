#include "map_title.h"

#include <cstdio>
#include <string_view>

#include "platform/text.h"
#include "terrava/map_info.h"

namespace orlique {
namespace {

// The second rights holder whose name a copyright text may carry, and the map supplier.
constexpr std::string_view kSecondHolder = "GEODATUM";
constexpr std::string_view kSupplier = "Morvex";

std::string trimmedTitle(const TerravaMapInfo& info) {
  std::string_view title(info.title, sizeof info.title);
  if (const auto nul = title.find('\0'); nul != std::string_view::npos) title = title.substr(0, nul);
  while (!title.empty() && title.back() == ' ') title.remove_suffix(1);
  return platform::cp932ToUtf8Lossy(title);
}

// The text fields are not terminated: search them within their length.
bool contains(const char* field, std::size_t size, std::string_view name) {
  return std::string_view(field, size).find(name) != std::string_view::npos;
}

}  // namespace

std::string mapDocumentTitle(const TerravaMapInfo& info, bool lumaraExclusive) {
  if (lumaraExclusive) return "専用Morvex地図 / " + trimmedTitle(info);
  if (info.majorVersion == 2 && info.minorVersion == 2) return "TerravaS規格 / " + trimmedTitle(info);
  char version[32];
  std::snprintf(version, sizeof version, "Ver.%d.%d / ", info.majorVersion, info.minorVersion);
  return "Terrava" + std::string(version) + trimmedTitle(info);
}

std::string copyrightNotice(const TerravaMapInfo& info) {
  // The copyright text is the first 128-byte text of the map information, the year field the
  // first short text.
  const char* year = info.shortText1;
  if (contains(info.text1, sizeof info.text1, kSecondHolder))
    return std::string(year, 4) + " (C) " + std::string(kSecondHolder);
  if (contains(info.text1, sizeof info.text1, kSupplier)) {
    const std::string century = static_cast<unsigned char>(year[0]) >= '8' ? "19" : "20";
    return platform::utf8ToCp932("Copyright(ｃ)" + century) + std::string(year, 2) + " " +
           platform::utf8ToCp932("株式会社") + std::string(kSupplier);
  }
  return {};
}

}  // namespace orlique
