#pragma once
// The recognizer's name tables, in CP932 and in the order in which they are searched.

#include <string>
#include <vector>

namespace addrnames {

struct PrefectureGroup {
  std::string suffix;                   // "都", "道", "府" or "県"
  std::vector<std::string> shortNames;  // full name = short name + suffix
};

struct NamedRow {
  std::string prefecture;  // full name
  std::string name;        // isle, or city/ward/district with its suffix
};

struct AddressNameTables {
  std::vector<PrefectureGroup> prefectures;
  std::vector<NamedRow> isles;
  std::vector<NamedRow> cities;  // cities and wards
  std::vector<NamedRow> districts;
};

const AddressNameTables& addressNameTables();

}  // namespace addrnames
