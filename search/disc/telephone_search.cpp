// The telephone search: area codes, their exchanges and the subscribers of each exchange whose
// digits fit the key, each exchange also given as its own representative entry.

#include <new>

#include "disc/disc_searches.h"
#include "search/terrava_srch_exception.h"
#include "search_steps.h"
#include "terrava/units.h"
#include "tree_reader.h"

using namespace discsearch;

namespace {

const std::string kRepresentative = "\x81\x69\x8B\xC7\x94\xD4\x91\xE3\x95\x5C\x81\x6A";  // （局番代表）

// A cell fits when either its compare string or the digits begin with the other; the digits
// after the cell's are what the next level must fit.
bool fits(const std::string& compare, const std::string& digits, std::string& rest) {
  // Only the shared length is compared. "03" against "0312" fits and leaves "12"; "045" against
  // "04" fits and leaves nothing, and an empty rest makes every cell of the next level fit.
  const std::size_t n = std::min(compare.size(), digits.size());
  if (compare.compare(0, n, digits, 0, n) != 0) return false;
  rest = compare.size() >= digits.size() ? std::string() : digits.substr(compare.size());
  return true;
}

std::unique_ptr<TerravaIndexItem> newItem() {
  try {
    return std::make_unique<TerravaIndexItem>();
  } catch (const std::bad_alloc&) {
    throw TerravaSrchException(1002, "TelephoneIndexItem");
  }
}

// Returns false when cancelled.
bool walkTelephoneTree(const TerravaTree& tree, TreeReader& reader, platform::Event* cancel,
                       const std::string& digits, TerravaIndexItems& results) {
  TerravaObjectByteStream* s = reader.stream();
  TerravaTreeNode root;
  // The 16 fixed bytes are read first, since they give the cell count and key sizes that decide
  // how much the second load takes.
  s->seekg(tree.sector, reader.nodeOffset(0), 16);
  root.Initialize(s, 0);
  root.CreateNodeCells(s, reader.nodeOffset(16), root.GetNodeCellNum(), root.GetDispKeySZ(),
                       root.GetCellKeySZ());

  for (const auto& area : root.cells) {
    std::string rest;
    if (!area->isKey() || !fits(area->GetCompString(), digits, rest)) continue;
    TerravaNodeCells exchanges;
    reader.readRun(exchanges, *area);
    if (isCancelled(cancel)) return false;
    // For the digits "0331", area "03" leaves "31", which exchange "3123" fits with nothing left,
    // so all its subscribers are listed. For "0331234567" the same exchange leaves "4567", and
    // only fitting subscribers are.
    for (const auto& exchange : exchanges.cells) {
      std::string subscriberDigits;
      if (!exchange->isKey() || !fits(exchange->GetCompString(), rest, subscriberDigits)) continue;
      const std::string number = area->GetCompString() + "-" + exchange->GetCompString();
      auto exchangeItem = newItem();
      exchangeItem->telephone = number + kRepresentative;
      const MapCoord place = reader.childPlace(*exchange);
      exchangeItem->longitude = place.x;
      exchangeItem->latitude = place.y;
      // The representative entry goes ahead of its subscribers when the digits end within or right
      // after the exchange. The move leaves the pointer null, which the test after the subscriber
      // loop relies on.
      if (subscriberDigits.empty()) results.push_back(std::move(exchangeItem));
      TerravaNodeCells subscribers;
      reader.readRun(subscribers, *exchange);
      for (const auto& subscriber : subscribers.cells) {
        // Tested for each subscriber because each match costs a further read of the disc. Entries
        // found so far stay in `results`.
        if (isCancelled(cancel)) return false;
        std::string unused;
        if (!subscriber->isKey() || !fits(subscriber->GetCompString(), subscriberDigits, unused)) continue;
        auto item = newItem();
        item->telephone = number + "-" + subscriber->GetCompString();
        // The length counts the hyphens: "03-12-345" has 9 characters and gets the suffix,
        // "03-123-456" has 10 and does not.
        if (subscriberDigits.empty() && item->telephone.size() < 10) item->telephone += kRepresentative;
        TerravaIndexObject object;
        // The place comes from the subscriber's data record, while the exchange entry takes that
        // of its child node. The read works on a clone, so the reader's stream is not moved.
        object.Initialize(s, tree.dataSector, subscriber->GetDS());
        item->longitude = object.longitude;
        item->latitude = object.latitude;
        results.push_back(std::move(item));
      }
      // Falls back to the exchange when its subscribers gave no match. The whole list must still
      // be empty, so an entry from an earlier exchange, or one the caller passed in, prevents it.
      if (results.empty() && exchangeItem) results.push_back(std::move(exchangeItem));
    }
  }
  return true;
}

}  // namespace

void SearchTelephoneIndex(DiscIndexSet& set, SearchDoneTarget* window, platform::Event* cancel,
                          platform::Event* done, const std::string& digits, TerravaIndexItems& results) {
  struct DoneOnExit {
    platform::Event* done;
    ~DoneOnExit() {
      if (done) done->set();
    }
  };
  bool finished = true;
  {
    // Declared before the stream and the reader, so it is destroyed after them: `done` is set once
    // both are gone. This also happens when an exception leaves the block.
    DoneOnExit doneOnExit{done};
    StreamPtr stream;
    try {
      stream = set.NewStream(set.telephoneTree.handle);
    } catch (const TerravaException&) {
      throw TerravaSrchException(1014, "TerravaObjectByteStream");
    }
    TreeReader reader(set.telephoneTree, std::move(stream));
    try {
      finished = walkTelephoneTree(set.telephoneTree, reader, cancel, digits, results);
    } catch (const TerravaException&) {
      throw TerravaSrchException(1014, "NodeRead");
    }
  }
  // Posted after `done` is set, for a finished and a cancelled run alike, even when no cancel
  // event was given. An exception skips it, so the caller learns of a failure from the exception.
  if (window) window->postMessage(UM_SEARCH_DONE, finished ? 1 : 0, 0);
}
