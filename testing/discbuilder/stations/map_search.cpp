/*
 * Builds three search indexes from the area plans: addresses by ward, district and block,
 * telephone numbers by their parts, and facilities by category and prefecture. Each tree is put
 * together from the leaves up: leaf cells carry an encoded record, and the cells above them own a
 * child run that opens with a position. All positions pass through placeOf, so they carry the
 * plan's shift and fall on the map's datum. mapSearchIndexes is the entry point and keeps nothing
 * between calls.
 */
#include "testing/discbuilder/stations/map_search.h"

#include <cmath>
#include <map>

#include "platform/text.h"
#include "testing/discbuilder/stations/area_features.h"
#include "testing/discbuilder/stations/map_features.h"

namespace discbuilder::stations {

namespace {

std::string sj(const std::string& utf8) { return platform::utf8ToCp932(utf8); }

struct Place {
  std::int32_t longitude, latitude;
};

// Rounds to the nearest whole disc unit, 0.1 arc-seconds, since the index cells and records take
// integers.
Place placeOf(const AreaPlan& plan, Deg d) {
  const Pt p = discOf(plan, d);
  return {std::int32_t(std::lround(p.x)), std::int32_t(std::lround(p.y))};
}

// A run led by its place; the cells after it keep 16-byte keys.
IndexRun runAt(Place at, std::vector<IndexCellSpec> cells = {}) {
  IndexRun run;
  run.cells.push_back(IndexCellSpec::position(at.longitude, at.latitude, 16, 16));
  for (auto& cell : cells) run.cells.push_back(std::move(cell));
  return run;
}

// An inner cell: it leads on to a run, where block() makes a leaf that ends in a record.
IndexCellSpec keyTo(const std::string& text, IndexRun run) {
  IndexCellSpec cell = IndexCellSpec::key(1, sj(text), sj(text));
  cell.child = std::make_shared<IndexRun>(std::move(run));
  return cell;
}

IndexCellSpec block(const std::string& number, Place at) {
  IndexCellSpec cell = IndexCellSpec::key(1, sj(number), sj(number));
  cell.record = encodePlaceRecord(at.longitude, at.latitude);
  return cell;
}

// Districts of each ward (or city), each with three blocks around its name.
IndexRootSpec addressRoot(const AreaPlan& plan) {
  // Wards are keyed with the city in front, cities by their bare name. With the prefix "名古屋市", a
  // ward "中区" is found as "名古屋市中区", so a district has to spell its ward the same way.
  std::map<std::string, Place> wards;
  for (const PlanPlace& p : plan.places)
    if (p.kind == PlaceKind::Ward || p.kind == PlaceKind::City)
      wards[(p.kind == PlaceKind::Ward ? plan.wardPrefix : "") + p.name] = placeOf(plan, p.at);
  std::map<std::string, std::vector<IndexCellSpec>> towns;
  std::vector<std::string> order;
  for (const PlanPlace& p : plan.places) {
    if (p.kind != PlaceKind::District) continue;
    // The map sorts by bytes, so `order` remembers the wards as the plan first names them. The
    // test has to come before towns[p.ward] below creates the entry.
    if (!towns.count(p.ward)) order.push_back(p.ward);
    std::vector<IndexCellSpec> blocks;
    for (int n = 1; n <= 3; ++n) {
      // Blocks 1 and 3 lie 0.0012 degrees west and east of the name and 0.0007 north of it; block
      // 2 lies straight south, so the three points differ.
      const Deg d{p.at.lon + 0.0012 * (n - 2), p.at.lat + 0.0007 * ((n % 2) ? 1 : -1)};
      blocks.push_back(block(std::to_string(n) + "-1", placeOf(plan, d)));
    }
    towns[p.ward].push_back(keyTo(p.name, runAt(placeOf(plan, p.at), std::move(blocks))));
  }
  IndexRootSpec root;
  root.displaySize = root.compareSize = 16;
  for (const std::string& ward : order) {
    // A ward that the plan gives no place of its own is put at the area's station.
    const Place at = wards.count(ward) ? wards[ward] : placeOf(plan, plan.station);
    root.cells.push_back(keyTo(ward, runAt(at, std::move(towns[ward]))));
  }
  return root;
}

// Yields at least one part, and keeps empty ones: "" gives one empty part, "1--2" gives three.
std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == by)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

IndexTreeSpec telephoneTree(const std::vector<AreaPlan>& areas) {
  // Area code -> exchange -> subscriber.
  std::map<std::string, std::map<std::string, std::vector<IndexCellSpec>>> numbers;
  // Where the runs of an area code, and of the exchanges below it, are placed: the station of the
  // first area that uses the code.
  std::map<std::string, Place> areaPlace;
  for (const AreaPlan& plan : areas)
    for (const PlanFacility& f : plan.facilities) {
      const auto parts = split(f.telephone, '-');
      // Skips facilities without a telephone number, as an empty string splits into a single part.
      if (parts.size() != 3) continue;
      const Place at = placeOf(plan, f.at);
      IndexCellSpec cell = IndexCellSpec::key(1, parts[2], parts[2]);
      // The key holds just the last part of the number, but the record carries it whole, together
      // with the name.
      cell.record =
          encodeIndexObject(0x10, serviceLayer(f.kind), at.longitude, at.latitude, f.telephone, sj(f.name));
      numbers[parts[0]][parts[1]].push_back(std::move(cell));
      areaPlace.try_emplace(parts[0], placeOf(plan, plan.station));
    }
  IndexRootSpec root;
  for (auto& [code, exchanges] : numbers) {
    std::vector<IndexCellSpec> cells;
    for (auto& [exchange, subscribers] : exchanges) {
      IndexCellSpec key = IndexCellSpec::key(1, exchange, exchange);
      key.child = std::make_shared<IndexRun>(runAt(areaPlace[code], std::move(subscribers)));
      cells.push_back(std::move(key));
    }
    IndexCellSpec key = IndexCellSpec::key(1, code, code);
    key.child = std::make_shared<IndexRun>(runAt(areaPlace[code], std::move(cells)));
    root.cells.push_back(std::move(key));
  }
  IndexTreeSpec tree;
  tree.root = std::move(root);
  return tree;
}

// Entries with the same handheldName must stand next to each other in the table below, because
// mapSearchIndexes compares a name with the last group alone.
struct Category {
  FacilityKind kind;
  const char* handheldName;  // one of the handheld's five facility names
  const char* name;
};

// Grouped by the handheld's names, which the search lists in the order they first come.
constexpr Category kCategories[] = {
    {FacilityKind::Park, "ﾚｼﾞｬｰ情報", "都市公園"},
    {FacilityKind::Garden, "ﾚｼﾞｬｰ情報", "庭園"},
    {FacilityKind::Museum, "ﾚｼﾞｬｰ情報", "博物館・美術館"},
    {FacilityKind::Hotel, "ﾀｳﾝ情報", "ホテル"},
    {FacilityKind::Store, "ﾀｳﾝ情報", "百貨店"},
    {FacilityKind::Station, "交通機関", "ＪＲ駅"},
    {FacilityKind::CarShop, "ｶｰ用品店", "カー用品店"},
    {FacilityKind::Bank, "ｻｰﾋﾞｽ", "銀行"},
    {FacilityKind::PostOffice, "ｻｰﾋﾞｽ", "郵便局"},
    {FacilityKind::Hospital, "ｻｰﾋﾞｽ", "病院"},
};

// One category's facilities, divided by prefecture.
IndexTreeSpec facilityTree(const std::vector<AreaPlan>& areas, FacilityKind kind) {
  IndexTreeSpec tree;
  tree.attribute = 0x10;
  for (const AreaPlan& plan : areas) {
    IndexRootSpec root;
    int n = 0;
    for (const PlanFacility& f : plan.facilities) {
      if (f.kind != kind) continue;
      const Place at = placeOf(plan, f.at);
      // Keys count up within one area and kind: "k0", "k1" and so on. The readable text is in the
      // record, with the name and the full address each ended by a tab.
      IndexCellSpec cell = IndexCellSpec::key(1, "k" + std::to_string(n++), "");
      cell.record = encodeFacilityRecord(0x10, serviceLayer(kind), at.longitude, at.latitude, f.telephone,
                                         sj(f.name + "\t" + plan.prefectureName + f.address + "\t"));
      root.cells.push_back(std::move(cell));
    }
    // An area with no facility of this kind gets no root. Roots are assigned by prefecture index,
    // so two plans sharing an index would leave the later one's root alone.
    if (!root.cells.empty()) tree.prefectureRoots[plan.prefecture] = std::move(root);
  }
  return tree;
}

}  // namespace

SearchIndexSpec mapSearchIndexes(const std::vector<AreaPlan>& areas) {
  SearchIndexSpec indexes;
  indexes.address.attribute = 0x10;
  for (const AreaPlan& plan : areas) indexes.address.prefectureRoots[plan.prefecture] = addressRoot(plan);
  indexes.telephone = telephoneTree(areas);
  for (const Category& c : kCategories) {
    const std::string name = sj(c.handheldName);
    // Opens a group when the handheld name changes; the ten categories fall into five groups. The
    // comparison is made on converted text, since the stored name is already CP932.
    if (indexes.facilities.empty() || indexes.facilities.back().name != name)
      indexes.facilities.push_back({name, {}, {}});
    indexes.facilities.back().categories.push_back({sj(c.name), facilityTree(areas, c.kind)});
  }
  return indexes;
}

}  // namespace discbuilder::stations
