/*
 * Answers lookups from the prefecture and city tables, and goes back to zip.dat for towns, reading
 * from a stored offset to the end of the section or run. A postal code picks a list of runs by its
 * first two digits; the matching lines are grouped in result_, which makeAddressTexts turns into
 * address strings. ReadTownList and FindByPostalCode also replace townList_ and result_, so calls
 * on one database share that state. The tables must be filled first, or there is no city and no
 * run to search.
 */
#include <algorithm>
#include <cstdio>

#include "platform/text.h"
#include "postal/postal_database.h"
#include "postal/postal_lines.h"
#include "postal/postal_text.h"
#include "postal/postal_words.h"

namespace {

bool validPrefecture(int prefecture) {
  return prefecture >= 0 && prefecture < PostalDatabase::kPrefectureCount;
}

// Full-width digits become ASCII digits, character by character.
std::string withAsciiDigits(const std::string& text) {
  std::string out;
  // Stepping by whole characters keeps the second byte of a two-byte character from being taken
  // for the start of another.
  for (std::size_t i = 0; i < text.size(); i += platform::cp932CharLength(text, i)) {
    const unsigned code = postal::charCode(text, i);
    // These CP932 codes are the full-width digits 0 to 9: 0x8252 - 0x824F = 3 gives '3'.
    if (code >= 0x824F && code <= 0x8258) {
      out.push_back(static_cast<char>('0' + (code - 0x824F)));
    } else {
      out.append(text, i, platform::cp932CharLength(text, i));
    }
  }
  return out;
}

}  // namespace

bool PostalDatabase::GetPrefectureName(int prefecture, std::string& name) const {
  if (!validPrefecture(prefecture)) return false;
  name = prefectures_[static_cast<std::size_t>(prefecture)].name;
  return true;
}

bool PostalDatabase::GetPrefectureSecondText(int prefecture, std::string& text) const {
  if (!validPrefecture(prefecture)) return false;
  text = prefectures_[static_cast<std::size_t>(prefecture)].secondText;
  return true;
}

// Giving 0 for a prefecture out of range lets the city lookups check both indexes with one
// comparison, since no city number is below 0 cities.
int PostalDatabase::GetCityCount(int prefecture) const {
  if (!validPrefecture(prefecture)) return 0;
  return static_cast<int>(prefectures_[static_cast<std::size_t>(prefecture)].cities.size());
}

bool PostalDatabase::GetCityName(int prefecture, int city, std::string& name) const {
  if (city < 0 || city >= GetCityCount(prefecture)) return false;
  name = prefectures_[static_cast<std::size_t>(prefecture)].cities[static_cast<std::size_t>(city)].cityName;
  return true;
}

bool PostalDatabase::GetCitySecondText(int prefecture, int city, std::string& text) const {
  if (city < 0 || city >= GetCityCount(prefecture)) return false;
  text = prefectures_[static_cast<std::size_t>(prefecture)]
             .cities[static_cast<std::size_t>(city)]
             .citySecondText;
  return true;
}

// On -1 both `towns` and townList_ keep their former contents; they are cleared only once the file
// is open and the indexes are valid.
int PostalDatabase::ReadTownList(int prefecture, int city, std::vector<TownRecord>& towns) {
  postal::LineReader reader(dataPath_);
  if (!reader.isOpen() || city < 0 || city >= GetCityCount(prefecture)) return -1;
  towns.clear();
  townList_.clear();
  const PrefectureEntry& entry = prefectures_[static_cast<std::size_t>(prefecture)];
  const CityEntry& section = entry.cities[static_cast<std::size_t>(city)];
  reader.seek(entry.headerOffsets[static_cast<std::size_t>(city)]);

  postal::Line line;
  if (reader.next(line)) {  // the city's header line
    std::string previousTown;
    while (reader.next(line) && !(!line.text.empty() && line.text[0] == '*')) {
      const auto fields = postal::splitFields(line.text);
      if (fields.size() < 6) continue;
      // Only neighbouring repeats are dropped: towns A, A, B, A give three records, each with the
      // single entry of its first line. As previousTown starts empty, a leading line without a
      // town name is dropped too.
      if (fields[4] == previousTown) continue;
      previousTown = std::string(fields[4]);
      towns.emplace_back(section.prefectureName, section.prefectureSecondText, section.cityName,
                         section.citySecondText, std::string(fields[4]), std::string(fields[2]),
                         std::string(fields[0]), std::string(fields[1]), std::string(fields[5]),
                         std::string(fields[3]));
    }
  }
  townList_ = towns;
  return static_cast<int>(towns.size());
}

int PostalDatabase::FindByPostalCode(const std::string& rawCode, int& sevenDigits,
                                     std::vector<std::string>& texts) {
  // Converted before the length is tested: seven full-width digits take 14 bytes and would
  // otherwise be refused.
  std::string code = withAsciiDigits(rawCode);
  StripCharacters(code, postal::words::kCodeSeparators);
  if (code.size() == 7) {
    sevenDigits = 1;
  } else if (code.size() == 3 || code.size() == 5) {
    sevenDigits = 0;
  } else {
    return -1;
  }
  postal::LineReader reader(dataPath_);
  if (!reader.isOpen()) return -1;
  // Reset only here, so a refused code or a file that cannot be opened leaves the previous result
  // in place.
  result_.Reset();

  const std::string_view prefix = std::string_view(code).substr(0, 2);
  // The code 1500001 has the prefix "15" and searches list 15. A negative value selects the empty
  // list, which ends in no match rather than in an error.
  const int runList = postal::twoDigitValue(prefix);
  const std::vector<std::uint32_t> noRuns;
  const auto& runs = runList >= 0 ? postalRuns_[static_cast<std::size_t>(runList)] : noRuns;

  const TownRecord* previous = nullptr;
  TownRecord last;
  for (std::uint32_t runOffset : runs) {
    reader.seek(runOffset);
    // A run can start in the middle of a city's section, so the names are unknown until a header
    // line passes or LocateByOffset supplies them. They are forgotten between runs, which may lie
    // far apart.
    bool known = false;
    std::string prefectureName, prefectureSecond, cityName, citySecond;
    postal::Line line;
    while (reader.next(line)) {
      const auto fields = postal::splitFields(line.text);
      if (!line.text.empty() && line.text[0] == '*') {
        if (fields.size() >= 6) {
          prefectureName = fields[4];
          prefectureSecond = fields[2];
          cityName = fields[5];
          citySecond = fields[3];
          known = true;
        }
        // A header does not end the run, because the next city's lines may carry the same prefix.
        continue;
      }
      // Runs go by the old code in field 0, even in a seven-digit search, where field 1 is the one
      // compared with the whole code.
      if (fields[0].substr(0, 2) != prefix) break;
      if (fields.size() < 6 || fields[sevenDigits ? 1 : 0] != code) continue;
      if (!known) {
        LocateByOffset(static_cast<std::uint32_t>(line.offset), prefectureName, prefectureSecond, cityName,
                       citySecond);
        known = true;
      }
      TownRecord match(prefectureName, prefectureSecond, cityName, citySecond, std::string(fields[4]),
                       std::string(fields[2]), std::string(fields[0]), std::string(fields[1]),
                       std::string(fields[5]), std::string(fields[3]));
      // The match is compared with the last kept line only, from prefecture down to detail, and is
      // added at the first level that differs; a line equal in all four is dropped. `last`
      // outlives the run, so a town continued in the next run joins its group, while one that
      // returns after another town gets a new record.
      if (!previous || match.prefectureName != previous->prefectureName) {
        result_.AddPrefecture(match);
      } else {
        const std::size_t group = result_.PrefectureCount() - 1;
        const std::size_t city = result_.CityCount(group) - 1;
        if (match.cityName != previous->cityName) {
          result_.AddCity(group, match);
        } else if (match.townName != previous->townName) {
          result_.AddTown(group, city, match);
        } else if (match.townDetails[0] != previous->townDetails[0]) {
          result_.AddEntries(group, city, result_.TownCount(group, city) - 1, match);
        } else {
          continue;
        }
      }
      last = std::move(match);
      previous = &last;
    }
  }
  makeAddressTexts(texts);
  return static_cast<int>(texts.size());
}

void PostalDatabase::makeAddressTexts(std::vector<std::string>& texts) const {
  using namespace postal::words;
  for (const auto& group : result_.Groups()) {
    for (const CityEntry& city : group.cities) {
      for (const TownRecord& town : city.towns) {
        const std::string& p = town.prefectureName;
        const std::string& c = town.cityName;
        const std::string& t = town.townName;
        const std::string detail = town.townDetails.empty() ? std::string() : town.townDetails[0];
        const std::string numbers = town.numberLists.empty() ? std::string() : town.numberLists[0];
        // The first test that fits decides the form, and only the town's first entry is consulted.
        // Here numbers 1, 2 and 3 give three texts ending in "1", "2" and "3"; a list that yields
        // no numbers gives no text.
        if (postal::containsText(detail, kChomeClose) || postal::containsText(detail, kChome)) {
          std::vector<unsigned> values;
          ParseNumberList(numbers, values);
          for (unsigned n : values) texts.push_back(p + c + t + std::to_string(n));
        } else if (postal::containsText(t, kChiwari)) {
          std::vector<std::string> names;
          MakeBlockNames(t, town.townSecondText, names);
          // The made names already stand for the town, so they replace its name instead of
          // following it.
          for (const std::string& name : names) texts.push_back(p + c + name);
        } else if (postal::containsText(t, kBanchiNext)) {
          // A placeholder town: the number follows the city, no text names it.
        } else if (!t.empty() && postal::containsText(
                                     std::string_view(t).substr(platform::cp932CharLength(t, 0)), kIchien)) {
          // A whole-area town ("...一円"); a name that merely begins with "一円" is an ordinary one.
          texts.push_back(p + c);
        } else {
          // A field naming towns A and B with kComma between them gives two texts. Skipping empty
          // pieces also means that an empty town name gives none.
          for (const std::string& piece : postal::splitText(t, kComma)) {
            if (!piece.empty()) texts.push_back(p + c + piece);
          }
        }
      }
    }
  }
}

void PostalDatabase::LocateByOffset(std::uint32_t offset, std::string& prefectureName,
                                    std::string& prefectureSecondText, std::string& cityName,
                                    std::string& citySecondText) const {
  // Only prefectures with cities have a section: an entry that zip.dat does not name keeps offset
  // 0 and must neither break the order of the search nor be taken as the answer.
  const PrefectureEntry* found = nullptr;
  for (const PrefectureEntry& entry : prefectures_) {
    if (entry.cities.empty() || entry.headerOffsets.size() != entry.cities.size()) continue;
    // Stopping here relies on the offsets rising through the table; `found` then stays at the last
    // section start not beyond `offset`.
    if (entry.firstHeaderOffset > offset) break;
    found = &entry;
  }
  // Cleared before the early return, so an offset ahead of the first section gives empty names,
  // not the caller's old ones.
  prefectureName.clear();
  prefectureSecondText.clear();
  cityName.clear();
  citySecondText.clear();
  if (!found) return;
  const auto& offsets = found->headerOffsets;
  // Finds the first header after `offset`; the city before it holds the offset. With headers at
  // 100 and 500, offset 300 gives 1 - 1 = 0 and offset 500 gives 2 - 1 = 1. An offset below the
  // first header falls to city 0.
  const auto after = std::upper_bound(offsets.begin(), offsets.end(), offset);
  const std::size_t city =
      after == offsets.begin() ? 0 : static_cast<std::size_t>(after - offsets.begin() - 1);
  prefectureName = found->name;
  prefectureSecondText = found->secondText;
  cityName = found->cities[city].cityName;
  citySecondText = found->cities[city].citySecondText;
}
