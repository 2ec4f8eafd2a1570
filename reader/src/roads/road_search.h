#pragma once
// Following a moving position along the roads: one old hypothesis of where on the roads the
// position was and one new position report give new hypotheses. A depth-first walk from the old
// road point, bounded by how far the vehicle could have gone, keeps the alternatives it has yet
// to walk on an agenda and scores every link of the walked path against the new position.

#include <cstdint>
#include <memory>
#include <vector>

#include "roads/road_handle_table.h"
#include "terrava/link_id.h"
#include "terrava/road_records.h"
#include "units/dlink_list.h"

namespace terrava::detail {

// A match of a position report on a road, as the tracker hands it back and keeps it.
struct RoadMatch {
  std::uint32_t time = 0;
  float speed = 0;    // metres per second; 0 while standing
  MapCoord position;  // the position as searched (with the tracker's offset)
  MapCoord roadPoint;
  double sinHeading = 0, cosHeading = 1;
  RoadRec* road = nullptr;
  NodeDataRec* nodeData = nullptr;  // the node the travel leads to
  RoadRec::RoadLinkDirection direction = RoadRec::LinkNone;
  std::uint8_t nodeIndex = 0;
  double score = 0;
};

class RoadHypothesis : public TerravaObject {
 public:
  virtual double score() const { return sortScore; }

  RoadHypothesis* next = nullptr;
  RoadHypothesis* prev = nullptr;
  RoadMatch match;
  double travelled = 0;  // metres along the walked path from the old road point
  double sortScore = 0;
};

// At most ten hypotheses, best first; equal scores keep their order of insertion. The threshold
// is the score of the last one dropped or refused: a new one must beat it to count.
class RoadHypothesisList {
 public:
  static constexpr std::uint16_t kCapacity = 10;

  RoadHypothesisList() = default;
  RoadHypothesisList(const RoadHypothesisList&) = delete;
  RoadHypothesisList& operator=(const RoadHypothesisList&) = delete;
  ~RoadHypothesisList();

  void insert(std::unique_ptr<RoadHypothesis> h);
  RoadHypothesis* best() const { return list.head; }
  bool empty() const { return list.empty(); }

  DLinkList<RoadHypothesis> list;
  std::uint16_t count = 0;
  std::uint16_t capacity = kCapacity;
  double threshold = 0.0;
};

// What a search knows of the new report and of the hypothesis it starts from.
struct SearchContext {
  MapCoord position;
  float speed = 0;  // metres per second
  double sinHeading = 0, cosHeading = 1, cosLatitude = 1;
  RankedLinkID first{0, 0}, second{0, 0};  // preferred links; id 0: none
  const std::vector<RankedLinkID>* route = nullptr;
  std::uint32_t time = 0;
};

struct PathStep {
  RoadRec* road = nullptr;
  int direction = 0;
  std::uint8_t index = 0;  // the node reached
  double length = 0;       // metres along the path up to that node
};

struct PathEvaluation {
  std::size_t index = 0;
  MapCoord roadPoint;
  double score = -1e300;
};

// The steps of the walked path and the scoring of its links against the new position.
class PathEvaluator {
 public:
  static constexpr std::size_t kCapacity = 4096;

  PathEvaluator(const SearchContext& context, const RoadMatch& old);

  void append(const PathStep& step);
  void truncate(std::size_t n);
  std::size_t count() const { return steps_.size(); }
  const PathStep& step(std::size_t k) const { return steps_[k]; }

  PathEvaluation evaluateNear() const;
  PathEvaluation evaluateFar() const;

  std::size_t lowWater = 0;
  double limit = 0;     // metres
  double expected = 0;  // metres the vehicle should have gone
  std::uint32_t dt = 1;
  double headingWeight = 0;

 private:
  // The link score shared by both evaluations: distance, heading and preferences.
  double linkScore(const PathStep& s, double scale, bool near, MapCoord& roadPoint) const;

  const SearchContext& context_;
  const RoadMatch& old_;
  std::vector<PathStep> steps_;
};

// Metres between two points, x differences scaled by the cosine of the latitude.
double metresBetween(const MapCoord& a, const MapCoord& b, double cosLatitude);

// The near search (moves under 250 m) and the far search; both add what they find to the list.
// Capacities exhausted throw 1056; everything the search allocated is released first.
void searchNear(const RoadHypothesis& old, const SearchContext& context, RoadHypothesisList& out,
                TerravaRoadHandleTable& table);
void searchFar(const RoadHypothesis& old, const SearchContext& context, RoadHypothesisList& out,
               TerravaRoadHandleTable& table);

}  // namespace terrava::detail
