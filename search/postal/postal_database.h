#pragma once
// The postal database of the Search library: the Japanese postal-code list of prefectures, cities
// and towns, installed as the compressed "zip.lz" in the install folder, expanded into the
// user's data folder as the text file "zip.dat" (CP932, CRLF lines) and indexed there by "zip.idx",
// which keeps the byte offsets of the file's sections so that a start need not scan the text again.
//
// zip.dat and zip.idx are untrusted: every read is bounded, an index that does not match zip.dat
// or cannot be decoded is thrown away and rebuilt from a scan, and the index is replaced
// atomically when it is written. Texts are CP932 bytes.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace postal {
class ArchiveWriter;
class ArchiveReader;
}  // namespace postal

// One town as the lookups return it: its names, then one entry in each of the four parallel lists
// for every data line kept for the town.
class TownRecord {
 public:
  TownRecord() = default;
  // The ten strings of a matching line: prefecture name, second prefecture text, city name,
  // second city text, town name, second town text, old postal code, postal code, town detail
  // text, number list text; the last four become the first list entry.
  TownRecord(std::string prefectureName, std::string prefectureSecondText, std::string cityName,
             std::string citySecondText, std::string townName, std::string townSecondText,
             std::string oldPostalCode, std::string postalCode, std::string townDetail,
             std::string numberList);

  // Keeps the four lists the same length.
  void AddEntry(std::string oldPostalCode, std::string postalCode, std::string townDetail,
                std::string numberList);
  std::size_t EntryCount() const noexcept { return oldPostalCodes.size(); }

  void Serialize(postal::ArchiveWriter& archive) const;
  void Serialize(postal::ArchiveReader& archive);

  bool operator==(const TownRecord&) const = default;

  std::string prefectureName;
  std::string prefectureSecondText;
  std::string cityName;
  std::string citySecondText;
  std::string townName;
  std::string townSecondText;
  std::vector<std::string> oldPostalCodes;
  std::vector<std::string> postalCodes;
  std::vector<std::string> townDetails;
  std::vector<std::string> numberLists;
};

class CityEntry {
 public:
  CityEntry() = default;
  CityEntry(std::string prefectureName, std::string prefectureSecondText, std::string cityName,
            std::string citySecondText);

  void Serialize(postal::ArchiveWriter& archive) const;
  void Serialize(postal::ArchiveReader& archive);

  bool operator==(const CityEntry&) const = default;

  std::string prefectureName;
  std::string prefectureSecondText;
  std::string cityName;
  std::string citySecondText;
  std::vector<TownRecord> towns;
};

class PrefectureEntry {
 public:
  PrefectureEntry() = default;

  void Serialize(postal::ArchiveWriter& archive) const;
  void Serialize(postal::ArchiveReader& archive);

  bool operator==(const PrefectureEntry&) const = default;

  std::string name;
  std::string secondText;
  std::vector<CityEntry> cities;
  std::uint32_t firstHeaderOffset = 0;
  std::vector<std::uint32_t> headerOffsets;  // parallel to cities
};

// The towns that match one postal code, in the order in which zip.dat lists them.
class PostalResult {
 public:
  struct PrefectureGroup {
    std::string name;
    std::string secondText;
    std::vector<CityEntry> cities;
  };

  void Reset() { groups_.clear(); }
  // A new group with a first city and a first town, all made from one matching line.
  void AddPrefecture(const TownRecord& line);
  void AddCity(std::size_t group, const TownRecord& line);
  void AddTown(std::size_t group, std::size_t city, const TownRecord& line);
  void AddEntries(std::size_t group, std::size_t city, std::size_t town, const TownRecord& line);

  std::size_t PrefectureCount() const noexcept { return groups_.size(); }
  std::size_t CityCount(std::size_t group) const { return groups_.at(group).cities.size(); }
  std::size_t TownCount(std::size_t group, std::size_t city) const {
    return groups_.at(group).cities.at(city).towns.size();
  }
  TownRecord GetTown(std::size_t group, std::size_t city, std::size_t town) const {
    return groups_.at(group).cities.at(city).towns.at(town);
  }
  const std::vector<PrefectureGroup>& Groups() const noexcept { return groups_; }

 private:
  std::vector<PrefectureGroup> groups_;
};

class PostalDatabase {
 public:
  static constexpr int kPrefectureCount = 47;
  static constexpr int kPostalRunCount = 100;

  PostalDatabase() = default;
  // Writes the index back when the tables were filled (every prefecture has a city).
  ~PostalDatabase();
  PostalDatabase(const PostalDatabase&) = delete;
  PostalDatabase& operator=(const PostalDatabase&) = delete;

  // The database the library keeps for the whole process.
  static PostalDatabase& GetSoleInstance();

  // Sets both paths and marks the database configured; Build does nothing before.
  void Configure(const std::string& indexPath, const std::string& dataPath);
  bool IsConfigured() const noexcept { return configured_; }
  const std::string& DataPath() const noexcept { return dataPath_; }
  const std::string& IndexPath() const noexcept { return indexPath_; }

  // Loads the index when it matches zip.dat, else scans zip.dat. 1 when zip.dat cannot be
  // opened (the tables stay empty), else 0.
  int Build();
  // Replaces the tables by the index when its header matches zip.dat; false (tables emptied) on
  // any mismatch or decoding error.
  bool LoadIndex(const std::string& indexPath, const std::string& dataPath);
  // Writes the tables atomically; only when every prefecture has at least one city and zip.dat
  // can be opened, and, once the tables were built, only while zip.dat is still the file they
  // were built from (an index must never pair them with another file). True when written.
  bool SaveIndex(const std::string& indexPath, const std::string& dataPath) const;
  // Whether every prefecture has at least one city.
  bool IsFilled() const noexcept;

  // --- Lookups -------------------------------------------------------------------------------
  bool GetPrefectureName(int prefecture, std::string& name) const;
  bool GetPrefectureSecondText(int prefecture, std::string& text) const;
  int GetCityCount(int prefecture) const;
  bool GetCityName(int prefecture, int city, std::string& name) const;
  bool GetCitySecondText(int prefecture, int city, std::string& text) const;
  // The towns of one city read from its section of zip.dat; the number of records or -1.
  int ReadTownList(int prefecture, int city, std::vector<TownRecord>& towns);
  // The address texts of a 3-, 5- or 7-digit postal code appended to `texts`; the size of
  // `texts`, or -1 for a code of another length or when zip.dat cannot be opened.
  int FindByPostalCode(const std::string& code, int& sevenDigits, std::vector<std::string>& texts);
  // The prefecture and city of the section that holds `offset`.
  void LocateByOffset(std::uint32_t offset, std::string& prefectureName, std::string& prefectureSecondText,
                      std::string& cityName, std::string& citySecondText) const;

  static int StripCharacters(std::string& text, const std::string& set);
  static void ParseNumberList(const std::string& text, std::vector<unsigned>& numbers);
  static void ParseBlockNumbers(const std::string& text, std::vector<unsigned>& numbers);
  static void MakeBlockNames(const std::string& townName, const std::string& secondTownText,
                             std::vector<std::string>& names);

  // --- Tables --------------------------------------------------------------------------------
  const std::array<PrefectureEntry, kPrefectureCount>& Prefectures() const noexcept { return prefectures_; }
  const std::array<std::vector<std::uint32_t>, kPostalRunCount>& PostalRuns() const noexcept {
    return postalRuns_;
  }
  const std::vector<TownRecord>& TownList() const noexcept { return townList_; }
  const PostalResult& Result() const noexcept { return result_; }

 private:
  void clearTables();
  int scan();
  void makeAddressTexts(std::vector<std::string>& texts) const;

  void rememberSource(std::uint64_t lastWriteTime, std::uint64_t length);

  std::string dataPath_;
  std::string indexPath_;
  // zip.dat's last-write time and length when the tables were built from it (or its index).
  bool sourceKnown_ = false;
  std::uint64_t sourceTime_ = 0;
  std::uint64_t sourceLength_ = 0;
  bool configured_ = false;
  std::array<PrefectureEntry, kPrefectureCount> prefectures_;
  std::array<std::vector<std::uint32_t>, kPostalRunCount> postalRuns_;
  std::vector<TownRecord> townList_;
  PostalResult result_;
};

// --- Files ----------------------------------------------------------------------------------------
// zip.lz is installed with the program; zip.dat and zip.idx are made from it in the user's data
// folder, since the install folder is not the user's to write.

// Takes the install folder from Orlique::GetAppRootPath (the engine's start-up does this).
void InitializePostalFolder();
// The install folder that holds zip.lz ("" before InitializePostalFolder).
std::string PostalInstallFolder();
// The folder of zip.dat and zip.idx: Vorn/Orlique in the user's data folder.
std::string PostalDataFolder();
// The path of zip.dat that EnsurePostalData set ("" before).
std::string PostalDataPath();

// Sets the data path to the data folder's zip.dat (creating the folder) and makes sure zip.dat exists and is not
// older than zip.lz, expanding zip.lz when needed.
void EnsurePostalData();
// Expands the install folder's zip.lz into `dataPath` (through a temporary file renamed into
// place). 0 done, 1 the data path could not be created, 2 zip.lz is damaged or could not be
// expanded completely, 3 zip.lz could not be opened.
int ExpandPostalData(const std::string& dataPath);
// Configures the sole database with the data folder's zip.idx and `dataPath` and builds it.
void LoadPostalDatabase(const std::string& dataPath);
// The same on a given database.
void LoadPostalDatabase(PostalDatabase& database, const std::string& dataPath);
