// The address searches over the address tree: the free-text search (prefecture, city, town and
// house number in one key) and the step-by-step listings of the address combos.

#include <cstring>
#include <new>
#include <optional>

#include "cp932_text.h"
#include "disc/disc_searches.h"
#include "search/terrava_srch_exception.h"
#include "search_steps.h"
#include "terrava/units.h"
#include "tree_reader.h"

using namespace discsearch;

namespace {

struct PrefectureMatch {
  int index;
  std::size_t taken;  // key bytes the prefecture takes
};

// A full name at the start of the key wins, and text may follow it. A key that names no
// prefecture, or one the disc has no data for, gives nullopt, which the callers treat as an empty
// result and not as an error.
std::optional<PrefectureMatch> lookupPrefecture(const TerravaTree& tree, const std::string& key) {
  const auto& names = prefectureNames();
  std::optional<PrefectureMatch> first;
  for (int i = 0; i < kPrefectureCount; ++i) {
    if (key.compare(0, names[i].size(), names[i]) == 0) {
      first = PrefectureMatch{i, names[i].size()};
      break;
    }
  }
  if (first && tree.prefectures[first->index].hasData()) return first;
  // The key may be the name without its last character (都, 道, 府 or 県).
  for (int i = 0; i < kPrefectureCount; ++i) {
    // The dropped character takes two bytes in CP932, so a name of 6 bytes is met by a key of
    // exactly 4. The lengths must agree: a shortened name with a city after it is not taken here.
    if (names[i].size() >= 2 && key.size() == names[i].size() - 2 &&
        names[i].compare(0, key.size(), key) == 0) {
      if (tree.prefectures[i].hasData()) return PrefectureMatch{i, key.size()};
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// One address search: its stream, the step that a read failure is reported as, and the results.
class AddressRun {
 public:
  // The reader is an optional so that it can be made inside the try, where a stream that cannot be
  // opened becomes code 1015.
  AddressRun(DiscIndexSet& set, TerravaIndexItems& results) : set_(set), results_(results) {
    try {
      reader_.emplace(set.addressTree, set.NewStream(set.addressTree.handle));
    } catch (const TerravaException&) {
      throw TerravaSrchException(1015, "terrava_newBOBS");
    }
  }

  TreeReader& reader() { return *reader_; }
  // Set before each kind of read, because runAddressSearch puts the current value into the
  // exception when that read fails.
  const char* step = "ReadTodoNode";

  // Appends only; what the caller already had in the results stays. Running out of memory, for the
  // item or for the list, is reported as 1002.
  void add(const std::string& name, MapCoord place) {
    try {
      auto item = std::make_unique<TerravaIndexItem>();
      item->name = name;
      item->longitude = place.x;
      item->latitude = place.y;
      results_.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
      throw TerravaSrchException(1002, "AddressSearchItem");
    }
  }

  void readCities(TerravaTreeNode& node, const DiscPrefectureEntry& entry) {
    step = "ReadTodoNode";
    reader_->readRoot(node, entry.offset, entry.size);
  }

  // One result per key cell whose display string begins with `head`, placed at its child.
  void addCells(const TerravaNodeCells& cells, const std::string& prefix, const std::string& head) {
    for (const auto& cell : cells.cells) {
      if (!cell->isKey() || cell->GetDispString().compare(0, head.size(), head) != 0) continue;
      add(prefix + cell->GetDispString(), reader_->childPlace(*cell));
    }
  }

 private:
  DiscIndexSet& set_;
  TerravaIndexItems& results_;
  std::optional<TreeReader> reader_;
};

// Runs a search body, turning a reader failure into the address search's code and setting the
// done event whether it ends or fails.
template <class Body>
int runAddressSearch(DiscIndexSet& set, TerravaIndexItems& results, platform::Event* done, Body body) {
  // Declared before the run, so it is destroyed after it: the event is set once the reader is
  // gone, and also when opening the stream throws.
  struct DoneOnExit {
    platform::Event* done;
    ~DoneOnExit() {
      if (done) done->set();
    }
  } doneOnExit{done};
  // Kept outside the try because the handler still reads its step. The constructor turns its own
  // stream failure into a search exception.
  std::optional<AddressRun> run;
  run.emplace(set, results);
  try {
    return body(*run);
  } catch (const TerravaException&) {
    throw TerravaSrchException(1015, run->step);
  }
}

// A plain byte search is enough in CP932, as '(' (0x28) lies below the range of second bytes,
// which starts at 0x40.
bool hasOpenParen(const std::string& s) { return s.find('(') != std::string::npos; }

// Whether one of the two texts begins with the other (over the shorter length).
bool eitherBeginsWithOther(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  return a.compare(0, n, b, 0, n) == 0;
}

}  // namespace

// Narrows the key from the left: prefecture, city, town, house number. Where a part cannot be
// settled, the candidates for it become the results. An `outFlag` of 1 goes with such a list, 0
// with a single settled place or nothing found. The walk's prefecture and cities are replaced on
// the way, while the towns read here stay local.
int SearchAddress(DiscIndexSet& set, SearchDoneTarget* window, platform::Event* cancel, platform::Event* done,
                  const std::string& key, TerravaIndexItems& results, int& outFlag, int quiet) {
  outFlag = 0;
  set.walk.cities.Finalize();
  bool finished = true;
  runAddressSearch(set, results, done, [&](AddressRun& run) {
    const auto found = lookupPrefecture(set.addressTree, key);
    if (!found) return 0;
    AddressWalkState& walk = set.walk;
    walk.prefectureIndex = found->index;
    walk.prefectureName = prefectureNames()[found->index];
    walk.prefecture = set.addressTree.prefectures[found->index];
    std::string prefix = walk.prefectureName;
    if (isCancelled(cancel)) return finished = false, 0;
    run.readCities(walk.cities, walk.prefecture);

    run.step = "ReadOazaCell";
    std::string rest = key.substr(found->taken);
    const TerravaNodeCell* city = nullptr;
    if (!rest.empty()) {
      city = walk.cities.SearchNodeCell(rest.c_str(), 1);
      // The two ways of writing ke in a place name are exchanged. The second replacement is tried
      // only when the first changed nothing, so it cannot undo it.
      if (!city && (replaceFirst(rest, kKatakanaKe, kSmallKe) || replaceFirst(rest, kSmallKe, kKatakanaKe))) {
        city = walk.cities.SearchNodeCell(rest.c_str(), 1);
      }
    }
    // With no city settled, the cities that begin with the remaining text are offered; a key
    // holding just the prefecture leaves that text empty and lists them all.
    if (!city) {
      run.addCells(walk.cities, prefix, rest);
      outFlag = 1;
      return 0;
    }

    const std::string& cityName = city->GetDispString();
    prefix = walk.prefectureName + cityName;
    std::size_t cityBytes = cityName.size();
    // A parenthesised part of the city name that the user did not type must not be counted. With
    // the city "ABCD(EF)" and the text "ABCDXY", 4 bytes are removed and "XY" is left for the
    // town; counting all 8 would leave nothing.
    if (hasOpenParen(cityName) && !hasOpenParen(rest)) cityBytes = cityName.find('(');
    if (isCancelled(cancel)) return finished = false, 0;
    TerravaNodeCells towns;
    run.reader().readRun(towns, *city);

    rest.erase(0, std::min(cityBytes, rest.size()));
    std::vector<std::string> spellings;
    std::string house;
    const TerravaNodeCell* town = nullptr;
    if (!rest.empty()) {
      const std::string stem = AddressStem(rest);
      // The stem has to be a leading part of `rest`: from 20 bytes with a stem of 14, the last 6
      // are the house number.
      house = rest.substr(stem.size());
      town = towns.SearchNodeCell(stem.c_str(), 0);
      if (!town) {
        spellings = MakeNumberSpellings(stem);
        for (const auto& spelling : spellings) {
          if ((town = towns.SearchNodeCell(spelling.c_str(), 0))) break;
        }
        // The stem itself joins the spellings only for the candidate list below, since it has
        // already been searched for.
        if (!town) spellings.push_back(stem);
      }
    }
    if (!town) {
      bool made = false;
      for (const auto& cell : towns.cells) {
        if (!cell->isKey()) continue;
        // No spellings here means that nothing was typed after the city, so every town fits.
        bool fits = spellings.empty();
        for (const auto& s : spellings) fits = fits || eitherBeginsWithOther(s, cell->GetDispString());
        if (!fits) continue;
        run.add(prefix + cell->GetDispString(), run.reader().childPlace(*cell));
        made = true;
      }
      if (made) outFlag = 1;
      return 0;
    }

    // The town goes in first as the fallback result. Its index is kept, not an iterator, because
    // later additions may move the list's storage.
    const std::size_t townAt = results.size();
    prefix += town->GetDispString();
    run.add(prefix, run.reader().childPlace(*town));
    if (isCancelled(cancel)) return finished = false, 0;
    run.step = "ReadAzaCell";
    TerravaNodeCells blocks;
    run.reader().readRun(blocks, *town);
    // A lone cell offers no choice of blocks, so the town stays as the one result and the flag
    // stays 0.
    if (blocks.cells.size() == 1) return 0;
    for (const auto& cell : blocks.cells) {
      if (!cell->isKey() || cell->type() != 1) continue;
      const std::string& text = cell->GetDispString().empty() ? cell->GetCompString() : cell->GetDispString();
      if (text.empty() || !MatchHouseNumber(house, text)) continue;
      run.add(prefix + text, run.reader().dataPlace(cell->GetDS()));
    }
    outFlag = 1;
    // Matching blocks replace the town. Starting from an empty list, two matches make 3 entries
    // and entry 0 is dropped; with no match the town alone remains.
    if (results.size() - townAt > 1) results.erase(results.begin() + static_cast<std::ptrdiff_t>(townAt));
    return 0;
  });
  // Reached after the done event is set, and not at all when the search throws.
  postSearchDone(window, cancel, finished, quiet);
  return outFlag;
}

namespace {

// Into the walk state's cities, or, for the export, into `exportCities`.
int listCities(DiscIndexSet& set, SearchDoneTarget* window, platform::Event* cancel, const std::string& key,
               TerravaIndexItems& results, int& outFlag, int quiet, TerravaTreeNode* exportCities) {
  bool finished = true;
  runAddressSearch(set, results, nullptr, [&](AddressRun& run) {
    const auto found = lookupPrefecture(set.addressTree, key);
    if (!found) return 0;
    const DiscPrefectureEntry entry = set.addressTree.prefectures[found->index];
    TerravaTreeNode& cities = exportCities ? *exportCities : set.walk.cities;
    // The export fills the caller's node and leaves the walk state alone, so the combos' later
    // steps still find their own prefecture and cities.
    if (!exportCities) {
      set.walk.prefecture = entry;
      set.walk.prefectureName = prefectureNames()[found->index];
      set.walk.prefectureIndex = found->index;
    }
    if (isCancelled(cancel)) return finished = false, 0;
    run.readCities(cities, entry);
    run.step = "ReadOazaCell";
    run.addCells(cities, std::string(), std::string());
    return 0;
  });
  outFlag = 1;
  postSearchDone(window, cancel, finished, quiet);
  return outFlag;
}

}  // namespace

int ListAddressCities(DiscIndexSet& set, SearchDoneTarget* window, platform::Event* cancel,
                      const std::string& key, TerravaIndexItems& results, int& outFlag, int quiet) {
  return listCities(set, window, cancel, key, results, outFlag, quiet, nullptr);
}

int ListAddressCitiesForExport(DiscIndexSet& set, SearchDoneTarget* window, platform::Event* cancel,
                               const std::string& key, TerravaIndexItems& results, int& outFlag, int quiet,
                               TerravaTreeNode& cities) {
  return listCities(set, window, cancel, key, results, outFlag, quiet, &cities);
}

// Works on the cities and prefecture name left in the walk state by an earlier step, and leaves
// the towns and city name there for ListAddressBlocks. An empty key clears the results and returns
// without posting.
int ListAddressTowns(DiscIndexSet& set, SearchDoneTarget* window, platform::Event* cancel,
                     const std::string& key, TerravaIndexItems& results, int& outFlag, int quiet) {
  outFlag = 0;
  results.clear();
  if (key.empty()) return outFlag;
  bool finished = true;
  runAddressSearch(set, results, nullptr, [&](AddressRun& run) {
    AddressWalkState& walk = set.walk;
    run.step = "ReadOazaCell";
    const TerravaNodeCell* city = walk.cities.SearchNodeCell(key.c_str(), 1);
    if (!city) return 0;
    if (isCancelled(cancel)) return finished = false, 0;
    walk.cityName = key;
    run.reader().readRun(walk.towns, *city);
    // A pass of its own, because one town with several blocks changes how all are named. Counts of
    // 1, 1 and 4 give bare town names for a further step; counts of 1 throughout give full
    // addresses.
    for (const auto& cell : walk.towns.cells) {
      if (cell->isKey() && cell->GetSrchNum() > 1) outFlag = 1;
    }
    for (const auto& cell : walk.towns.cells) {
      if (!cell->isKey()) continue;
      const std::string name =
          outFlag ? cell->GetDispString() : walk.prefectureName + walk.cityName + cell->GetDispString();
      run.add(name, run.reader().childPlace(*cell));
    }
    return 0;
  });
  postSearchDone(window, cancel, finished, quiet);
  return outFlag;
}

// The last step: `key` is a bare town name from ListAddressTowns, looked up in the towns kept
// there. The cancel event is not polled during the reads, only handed on with the final notice.
int ListAddressBlocks(DiscIndexSet& set, SearchDoneTarget* window, platform::Event* cancel,
                      const std::string& key, TerravaIndexItems& results, int& outFlag, int quiet) {
  runAddressSearch(set, results, nullptr, [&](AddressRun& run) {
    const AddressWalkState& walk = set.walk;
    const std::string full = walk.prefectureName + walk.cityName + key;
    run.step = "ReadAzaCell";
    const TerravaNodeCell* town = walk.towns.SearchNodeCell(key.c_str(), 0);
    if (!town) return 0;
    if (town->GetSrchNum() == 1) {
      run.add(full, run.reader().childPlace(*town));
      return 0;
    }
    TerravaNodeCells blocks;
    run.reader().readRun(blocks, *town);
    for (const auto& cell : blocks.cells) {
      if (cell->isKey() && cell->type() == 1)
        run.add(full + cell->GetCompString(), run.reader().dataPlace(cell->GetDS()));
    }
    return 0;
  });
  outFlag = 0;
  postSearchDone(window, cancel, true, quiet);
  return outFlag;
}
