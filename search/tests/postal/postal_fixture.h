#pragma once
// A synthetic postal database for the tests: zip.dat built line by line as the file lays it out
// (CP932, CRLF), with the tables that a scan of it must give, and an install folder named by the
// registry's RootPath.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "postal/postal_database.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace postaltest {

// CP932 of a UTF-8 literal.
std::string sj(const std::string& utf8);

class ZipDatBuilder {
 public:
  // A header line: "*" tag, area code (prefecture number + 3 digits), second prefecture text,
  // second city text, prefecture name, city name (texts in UTF-8).
  ZipDatBuilder& city(int prefecture, const std::string& prefectureName, const std::string& cityName,
                      const std::string& prefectureSecond = "PREF", const std::string& citySecond = "CITY");
  // A data line: old code, code, second town text, number list, town name, town detail.
  ZipDatBuilder& town(const std::string& oldCode, const std::string& code, const std::string& townName,
                      const std::string& detail = "", const std::string& numbers = "",
                      const std::string& townSecond = "");
  // Any line as it stands (CP932 bytes), for damaged lines.
  ZipDatBuilder& raw(const std::string& bytes);

  const std::string& bytes() const { return bytes_; }
  std::uint32_t lastOffset() const { return lastOffset_; }

  // The tables a scan must give.
  std::vector<PrefectureEntry> prefectures;  // 47
  std::vector<std::vector<std::uint32_t>> runs = std::vector<std::vector<std::uint32_t>>(100);

  ZipDatBuilder() : prefectures(47) {}

 private:
  void addLine(const std::string& line);
  std::string bytes_;
  std::uint32_t lastOffset_ = 0;
  std::string currentPrefix_ = "XX";
  int currentPrefecture_ = 0;
};

// Every prefecture with at least one city, and the cases the lookups look at in prefectures 1
// and 13.
ZipDatBuilder sampleDatabase();

// The bytes of zip.idx for the builder's tables and a zip.dat with that identity.
std::string expectedIndex(const ZipDatBuilder& data, const std::filesystem::path& zipDat);

// An install folder named by HKEY_LOCAL_MACHINE\...\RootPath in a private registry, and a private
// user data folder. file() names zip.dat and zip.idx in the data folder, everything else in the
// install folder.
class PostalInstall {
 public:
  PostalInstall();
  std::filesystem::path file(const char* name) const;
  std::filesystem::path installFolder() const { return folder_.path(); }
  std::filesystem::path dataFolder() const;
  std::string dataPath() const { return file("zip.dat").string(); }
  void write(const char* name, const std::string& bytes) const;
  std::string read(const char* name) const;
  // zip.lz compressed from `bytes` by mscompress; false when mscompress is not installed.
  bool writeCompressed(const std::string& bytes) const;

 private:
  testsupport::TempDir registryDir_;
  testsupport::ScopedEnv registryEnv_;
  testsupport::TempDir folder_;
  testsupport::TempDir userData_;
  testsupport::ScopedEnv dataEnv_;
};

// The path of mscompress on PATH, or "" when missing.
std::string findMscompress();

}  // namespace postaltest
