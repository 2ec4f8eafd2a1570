#pragma once
// A depth-first walk over the road network of one road handle, node by node along roads, across
// junctions and unit borders, keeping the alternatives it has yet to walk on an agenda. What the
// walk does at each node it reaches (score the path, stop, end the path) is its owner's: the
// tracker's searches and the route-point walk differ only there and in the directions a road may
// be walked.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "roads/road_handle_table.h"
#include "terrava/road_records.h"

namespace terrava::detail {

// Where the walk stands: the node reached on a road and the direction it goes.
struct WalkPosition {
  RoadRec* road = nullptr;
  int index = 0;
  int direction = 1;
  double length = 0;    // metres along the path
  double farthest = 0;  // the largest squared distance from the start point on this path
};

class RoadWalk {
 public:
  enum class Next { GoOn, EndPath, Stop };

  RoadWalk(TerravaRoadHandleTable& table, std::size_t agendaCapacity, std::size_t markCapacity,
           bool markLinks);
  virtual ~RoadWalk() = default;

  // Walks from the position until the agenda is empty or a step says Stop.
  void run(WalkPosition at);

  // An alternative walk, resumed later from the node at (road, index) going direction.
  void pushWalk(RoadRec* road, int index, int direction, double length, double farthest);
  // A junction whose roads from nextRoad on are still to be tried (arrival: the road the walk
  // came on, which is passed over).
  void pushJunction(RoadRec* arrival, NodeRec* node, std::size_t nextRoad, double length, double farthest);
  // Resumes the walk from the agenda.
  void runFromAgenda();
  // Enters a road at one of its nodes by the directions it allows; false when it allows none.
  bool enter(RoadRec* road, NodeRec* node, WalkPosition& at);

 protected:
  // Called on every node the walk reaches; GoOn continues along the network.
  virtual Next step(WalkPosition& at) = 0;
  // The evaluator's step count, saved with each agenda entry and cut back to when it resumes.
  virtual std::size_t stepCount() const = 0;
  virtual void truncateSteps(std::size_t n) = 0;
  // The directions a road may be walked, and which is tried first at a node inside it.
  virtual bool allows(const RoadRec& road, int direction) const;
  virtual int firstDirection() const { return 1; }

  TerravaRoadHandleTable& table_;

 private:
  struct Entry {
    bool junction = false;
    double length = 0, farthest = 0;
    std::size_t steps = 0;
    RoadRec* road = nullptr;  // the road to walk, or the road a junction was reached on
    int direction = 0;
    int index = 0;
    NodeRec* node = nullptr;
    std::size_t nextRoad = 0;
  };

  void push(const Entry& e);
  // Goes on from the node just stepped on; false when the path ends there.
  bool goOn(WalkPosition& at);
  bool advance(WalkPosition& at) const;
  // Takes the next alternative from the agenda; false when it is empty.
  bool backtrack(WalkPosition& at);
  // Marks the link just walked; false when it was walked in that direction before.
  bool markLink(const WalkPosition& at);

  std::vector<Entry> agenda_;
  std::size_t agendaCapacity_;
  std::size_t markCapacity_;
  bool markLinks_;
  std::unordered_map<const RoadRec*, std::vector<std::uint8_t>> marks_;
};

}  // namespace terrava::detail
