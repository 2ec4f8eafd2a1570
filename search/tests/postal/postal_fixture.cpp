/*
 * Builds synthetic zip.dat contents line by line and records, beside the bytes, the tables a scan
 * has to arrive at. A builder call first appends its line, which leaves the line's start in
 * lastOffset_, and then files that offset under a prefecture or a run list. expectedIndex
 * serialises those tables with its own small writers, together with the time and size of a zip.dat
 * already on disk. PostalInstall supplies the folders and environment, and has to exist before its
 * files are written.
 */
#include "postal_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/registry.h"
#include "platform/text.h"
#include "postal/postal_database.h"

namespace postaltest {

std::string sj(const std::string& utf8) { return platform::utf8ToCp932(utf8); }

// Takes the offset before appending, so lastOffset_ is the first byte of the newest line: after a
// line of 40 bytes plus CRLF, the next call leaves 42.
void ZipDatBuilder::addLine(const std::string& line) {
  lastOffset_ = static_cast<std::uint32_t>(bytes_.size());
  bytes_ += line + "\r\n";
}

ZipDatBuilder& ZipDatBuilder::city(int prefecture, const std::string& prefectureName,
                                   const std::string& cityName, const std::string& prefectureSecond,
                                   const std::string& citySecond) {
  // Formed before the city is added, since the three digits come from the number of cities so far:
  // the first city of prefecture 1 gets 01100, the second 01101. The modulo keeps them within 100
  // to 999.
  char area[32];
  std::snprintf(
      area, sizeof area, "%02d%03d", prefecture % 100,
      static_cast<int>(100 + prefectures[static_cast<std::size_t>(prefecture - 1)].cities.size() % 900));
  addLine("*T," + std::string(area) + "," + sj(prefectureSecond) + "," + sj(citySecond) + "," +
          sj(prefectureName) + "," + sj(cityName));
  PrefectureEntry& entry = prefectures[static_cast<std::size_t>(prefecture - 1)];
  // Only the first header of a stretch sets the name and first offset. A later city takes both
  // prefecture texts from the entry, so city(47, ...) called on top of the sample writes its new
  // name into the line but records the one already stored.
  if (prefecture != currentPrefecture_) {
    currentPrefecture_ = prefecture;
    entry.name = sj(prefectureName);
    entry.secondText = sj(prefectureSecond);
    entry.firstHeaderOffset = lastOffset_;
  }
  entry.cities.emplace_back(entry.name, entry.secondText, sj(cityName), sj(citySecond));
  entry.headerOffsets.push_back(lastOffset_);
  return *this;
}

ZipDatBuilder& ZipDatBuilder::town(const std::string& oldCode, const std::string& code,
                                   const std::string& townName, const std::string& detail,
                                   const std::string& numbers, const std::string& townSecond) {
  addLine(oldCode + "," + code + "," + sj(townSecond) + "," + sj(numbers) + "," + sj(townName) + "," +
          sj(detail));
  // A run starts where the first two digits of the old code change; a header does not end it. In
  // the sample the 041 lines of Hakodate and Otaru form one run, while the 060 after them opens a
  // second run in list 6.
  const std::string prefix = oldCode.substr(0, 2);
  if (prefix != currentPrefix_) {
    currentPrefix_ = prefix;
    runs[static_cast<std::size_t>(std::stoi(prefix))].push_back(lastOffset_);
  }
  return *this;
}

ZipDatBuilder& ZipDatBuilder::raw(const std::string& bytes) {
  addLine(bytes);
  if (!bytes.empty() && bytes[0] == '*') return *this;
  // Without a comma find gives npos and min settles on two characters. A prefix that is not two
  // digits, even an empty one, still replaces currentPrefix_ and so ends the run, but has no list
  // to go into.
  const std::string prefix = bytes.substr(0, std::min<std::size_t>(2, bytes.find(',')));
  if (prefix != currentPrefix_) {
    currentPrefix_ = prefix;
    if (prefix.size() == 2 && std::isdigit(static_cast<unsigned char>(prefix[0])) &&
        std::isdigit(static_cast<unsigned char>(prefix[1]))) {
      runs[static_cast<std::size_t>(std::stoi(prefix))].push_back(lastOffset_);
    }
  }
  return *this;
}

ZipDatBuilder sampleDatabase() {
  ZipDatBuilder data;
  data.city(1, "北海道", "札幌市", "HOKKAIDO", "SAPPORO")
      .town("060", "0600000", "以下に掲載がない場合")
      .town("064", "0640941", "旭ケ丘", "丁目", "１～３、５")
      .town("064", "0640941", "旭ケ丘", "丁目", "１～３、５")
      .town("064", "0640942", "北一条、南一条")
      .town("064", "0640943", "朝日町一円")
      .town("064", "0640944", "一円寺、大町")
      .town("064", "0640945", "中央の次に番地がくる場合")
      .town("064", "0640946", "第一地割", "", "", "1-3")
      .town("064", "0640947", "上野地割", "", "", "4、6")
      .town("064", "0640948", "本町")
      .town("064", "0640948", "本町", "３階")
      .town("064", "0640949", "錦町", "丁目", "１－３")
      .town("064", "0640950", "栄町", "丁目", "１、２－３")
      .town("064", "0640951", "緑町", "（丁目）", "（１、２丁目）");
  data.city(1, "北海道", "函館市", "HOKKAIDO", "HAKODATE")
      .town("040", "0400001", "末広町")
      .town("040", "0400002", "一円町一円")
      .town("041", "0410000", "港町");
  data.city(1, "北海道", "小樽市", "HOKKAIDO", "OTARU")
      .town("041", "0410000", "港町")
      .town("060", "0600001", "色内");
  for (int prefecture = 2; prefecture <= 47; ++prefecture) {
    char number[3];
    std::snprintf(number, sizeof number, "%02d", prefecture);
    if (prefecture == 13) {
      for (int city = 1; city <= 12; ++city) {
        char name[24];
        std::snprintf(name, sizeof name, "第%d区", city);
        data.city(13, "東京都", name, "TOKYO");
        data.town("100", "10000" + std::to_string(10 + city), "丸の内" + std::to_string(city));
      }
      data.town("123", "1234567", "銀座");
      continue;
    }
    data.city(prefecture, std::string("県") + number, "市", "KEN");
    // The old code carries just the last digit of the prefecture, so 2, 12, 22, 32 and 42 share
    // 720 and list 72 collects five runs. The seven-digit codes stay distinct: 7020000, 7120000
    // and so on.
    data.town("7" + std::string(1, number[1]) + "0", "7" + std::string(number) + "0000", "町");
  }
  return data;
}

namespace {

// Low byte first whatever the host: 0x01020304 goes out as 04 03 02 01.
void u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void str(std::string& out, const std::string& text) {
  if (text.size() >= 255) throw std::logic_error("fixture strings are short");
  out.push_back(static_cast<char>(text.size()));
  out += text;
}

}  // namespace

std::string expectedIndex(const ZipDatBuilder& data, const std::filesystem::path& zipDat) {
  struct stat info;
  if (::stat(zipDat.c_str(), &info) != 0) throw std::runtime_error("no zip.dat");
  // Converts the modification time to Windows file time, 100-nanosecond ticks since 1601, stored
  // as two words with the low one first. zip.dat therefore has to be in its final state before
  // this is called.
  const std::uint64_t fileTime =
      (static_cast<std::uint64_t>(info.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
      info.st_mtim.tv_nsec / 100;
  std::string out;
  u32(out, static_cast<std::uint32_t>(fileTime));
  u32(out, static_cast<std::uint32_t>(fileTime >> 32));
  u32(out, static_cast<std::uint32_t>(info.st_size));
  str(out, "zip.dat");
  for (const auto& run : data.runs) {
    u32(out, static_cast<std::uint32_t>(run.size()));
    for (auto offset : run) u32(out, offset);
  }
  for (const PrefectureEntry& prefecture : data.prefectures) {
    u32(out, prefecture.firstHeaderOffset);
    u32(out, static_cast<std::uint32_t>(prefecture.headerOffsets.size()));
    for (auto offset : prefecture.headerOffsets) u32(out, offset);
    str(out, prefecture.name);
    str(out, prefecture.secondText);
    u32(out, static_cast<std::uint32_t>(prefecture.cities.size()));
    for (const CityEntry& city : prefecture.cities) {
      str(out, city.prefectureName);
      str(out, city.prefectureSecondText);
      str(out, city.cityName);
      str(out, city.citySecondText);
      u32(out, 0);
    }
  }
  return out;
}

// The directory members are declared ahead of the variables that name them, so each path is known
// when its variable is set. RootPath and the data folder are in place before
// InitializePostalFolder runs.
PostalInstall::PostalInstall()
    : registryEnv_("ORLIQUE_REGISTRY_DIR", registryDir_.path().string()),
      dataEnv_("XDG_DATA_HOME", userData_.path().string()) {
  platform::RegistryKey::create(platform::RegistryRoot::LocalMachine, "Software\\Vorn\\Orlique\\2.0")
      .setString("RootPath", folder_.path().string());
  std::filesystem::create_directories(dataFolder());
  InitializePostalFolder();
}

std::filesystem::path PostalInstall::dataFolder() const { return userData_.path() / "Vorn" / "Orlique"; }

std::filesystem::path PostalInstall::file(const char* name) const {
  const std::string file = name;
  if (file == "zip.dat" || file == "zip.idx") return dataFolder() / file;
  return folder_.path() / file;
}

void PostalInstall::write(const char* name, const std::string& bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string PostalInstall::read(const char* name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string findMscompress() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const auto candidate = std::filesystem::path(folder) / "mscompress";
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// False means that the tool is missing; a failing run throws. mscompress puts its output beside
// the input with an underscore added, so zip.src_ becomes zip.lz, and the source is removed
// because tests count the entries of the install folder.
bool PostalInstall::writeCompressed(const std::string& bytes) const {
  const std::string tool = findMscompress();
  if (tool.empty()) return false;
  write("zip.src", bytes);
  const std::string command = "'" + tool + "' '" + file("zip.src").string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("mscompress failed");
  std::filesystem::rename(file("zip.src_"), file("zip.lz"));
  std::filesystem::remove(file("zip.src"));
  return true;
}

}  // namespace postaltest
