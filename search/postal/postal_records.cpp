/*
 * Moves the records to and from the index archive and builds the tree of a postal-code result. The
 * order of calls in each writing Serialize is the format, so its reading twin must be changed with
 * it. Prefectures write their cities and cities their towns, each list behind its count.
 * PostalResult also works downwards: AddPrefecture calls AddCity, which calls AddTown, so no group
 * or city is left without a town.
 */
#include <algorithm>

#include "postal/postal_archive.h"
#include "postal/postal_database.h"

namespace {

// A town record takes at least its six string lengths and its list length.
constexpr std::size_t kMinTownSize = 6 + 4;
// A city entry takes at least its four string lengths and its town count.
constexpr std::size_t kMinCitySize = 4 + 4;

}  // namespace

// Passing the last four strings through AddEntry gives a new record exactly one entry, against
// none in a default one; FindByPostalCode relies on this when it reads townDetails[0].
TownRecord::TownRecord(std::string prefectureName_, std::string prefectureSecondText_, std::string cityName_,
                       std::string citySecondText_, std::string townName_, std::string townSecondText_,
                       std::string oldPostalCode, std::string postalCode, std::string townDetail,
                       std::string numberList)
    : prefectureName(std::move(prefectureName_)),
      prefectureSecondText(std::move(prefectureSecondText_)),
      cityName(std::move(cityName_)),
      citySecondText(std::move(citySecondText_)),
      townName(std::move(townName_)),
      townSecondText(std::move(townSecondText_)) {
  AddEntry(std::move(oldPostalCode), std::move(postalCode), std::move(townDetail), std::move(numberList));
}

// Index i in all four lists describes one data line. EntryCount looks at oldPostalCodes alone, so
// appending to a single list elsewhere would break each loop that runs up to it.
void TownRecord::AddEntry(std::string oldPostalCode, std::string postalCode, std::string townDetail,
                          std::string numberList) {
  oldPostalCodes.push_back(std::move(oldPostalCode));
  postalCodes.push_back(std::move(postalCode));
  townDetails.push_back(std::move(townDetail));
  numberLists.push_back(std::move(numberList));
}

void TownRecord::Serialize(postal::ArchiveWriter& archive) const {
  for (const std::string* text :
       {&prefectureName, &prefectureSecondText, &cityName, &citySecondText, &townName, &townSecondText}) {
    archive.writeString(*text);
  }
  // One count serves all four lists, and the entries are written interleaved, line by line, not
  // list by list.
  archive.writeUint32(static_cast<std::uint32_t>(EntryCount()));
  for (std::size_t i = 0; i < EntryCount(); ++i) {
    archive.writeString(oldPostalCodes[i]);
    archive.writeString(postalCodes[i]);
    archive.writeString(townDetails[i]);
    archive.writeString(numberLists[i]);
  }
}

void TownRecord::Serialize(postal::ArchiveReader& archive) {
  // Decoded into a local record and moved over at the end, so that an exception on the way leaves
  // this object as it was.
  TownRecord read;
  for (std::string* text : {&read.prefectureName, &read.prefectureSecondText, &read.cityName,
                            &read.citySecondText, &read.townName, &read.townSecondText}) {
    *text = archive.readString();
  }
  // The 4 is the least size of one entry: four strings with at least one length byte each.
  const std::uint32_t entries = archive.readCount(4);
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::string oldCode = archive.readString();
    std::string code = archive.readString();
    std::string detail = archive.readString();
    std::string numbers = archive.readString();
    read.AddEntry(std::move(oldCode), std::move(code), std::move(detail), std::move(numbers));
  }
  *this = std::move(read);
}

CityEntry::CityEntry(std::string prefectureName_, std::string prefectureSecondText_, std::string cityName_,
                     std::string citySecondText_)
    : prefectureName(std::move(prefectureName_)),
      prefectureSecondText(std::move(prefectureSecondText_)),
      cityName(std::move(cityName_)),
      citySecondText(std::move(citySecondText_)) {}

void CityEntry::Serialize(postal::ArchiveWriter& archive) const {
  for (const std::string* text : {&prefectureName, &prefectureSecondText, &cityName, &citySecondText}) {
    archive.writeString(*text);
  }
  // Each town repeats the prefecture and city names in its own record, so it can be read back
  // without its parent.
  archive.writeUint32(static_cast<std::uint32_t>(towns.size()));
  for (const TownRecord& town : towns) town.Serialize(archive);
}

void CityEntry::Serialize(postal::ArchiveReader& archive) {
  CityEntry read;
  for (std::string* text :
       {&read.prefectureName, &read.prefectureSecondText, &read.cityName, &read.citySecondText}) {
    *text = archive.readString();
  }
  const std::uint32_t count = archive.readCount(kMinTownSize);
  // Grown as records decode, so that a damaged count costs no more memory than the file holds.
  for (std::uint32_t i = 0; i < count; ++i) read.towns.emplace_back().Serialize(archive);
  *this = std::move(read);
}

// The header offsets and the cities carry separate counts although the lists run parallel;
// LocateByOffset passes over an entry in which the two differ.
void PrefectureEntry::Serialize(postal::ArchiveWriter& archive) const {
  archive.writeUint32(firstHeaderOffset);
  archive.writeUint32(static_cast<std::uint32_t>(headerOffsets.size()));
  for (std::uint32_t offset : headerOffsets) archive.writeUint32(offset);
  archive.writeString(name);
  archive.writeString(secondText);
  archive.writeUint32(static_cast<std::uint32_t>(cities.size()));
  for (const CityEntry& city : cities) city.Serialize(archive);
}

void PrefectureEntry::Serialize(postal::ArchiveReader& archive) {
  PrefectureEntry read;
  read.firstHeaderOffset = archive.readUint32();
  const std::uint32_t offsets = archive.readCount(4);
  // An offset takes the same 4 bytes in memory as in the archive, so reserving costs no more than
  // the data the count claims. Cities are far larger in memory than their 8-byte minimum and are
  // therefore added one at a time.
  read.headerOffsets.reserve(offsets);
  for (std::uint32_t i = 0; i < offsets; ++i) read.headerOffsets.push_back(archive.readUint32());
  read.name = archive.readString();
  read.secondText = archive.readString();
  const std::uint32_t count = archive.readCount(kMinCitySize);
  for (std::uint32_t i = 0; i < count; ++i) read.cities.emplace_back().Serialize(archive);
  *this = std::move(read);
}

// The group has to be in groups_ before AddCity runs, since that reaches it by index.
void PostalResult::AddPrefecture(const TownRecord& line) {
  PrefectureGroup group{line.prefectureName, line.prefectureSecondText, {}};
  groups_.push_back(std::move(group));
  AddCity(groups_.size() - 1, line);
}

// The city is added at the end and its index handed on, so the founding line's town lands in it.
// An unknown group makes at() throw before anything changes.
void PostalResult::AddCity(std::size_t group, const TownRecord& line) {
  auto& cities = groups_.at(group).cities;
  cities.emplace_back(line.prefectureName, line.prefectureSecondText, line.cityName, line.citySecondText);
  AddTown(group, cities.size() - 1, line);
}

void PostalResult::AddTown(std::size_t group, std::size_t city, const TownRecord& line) {
  TownRecord town = line;
  // A town starts with the one entry of the line that founds it.
  town.oldPostalCodes.resize(std::min<std::size_t>(1, town.oldPostalCodes.size()));
  town.postalCodes.resize(town.oldPostalCodes.size());
  town.townDetails.resize(town.oldPostalCodes.size());
  town.numberLists.resize(town.oldPostalCodes.size());
  groups_.at(group).cities.at(city).towns.push_back(std::move(town));
}

// `line` must not be the target town itself: EntryCount is asked again on every round and would
// grow with each entry added.
void PostalResult::AddEntries(std::size_t group, std::size_t city, std::size_t town, const TownRecord& line) {
  TownRecord& target = groups_.at(group).cities.at(city).towns.at(town);
  for (std::size_t i = 0; i < line.EntryCount(); ++i) {
    target.AddEntry(line.oldPostalCodes[i], line.postalCodes[i], line.townDetails[i], line.numberLists[i]);
  }
}
