/*
 * Carries a road match forward from an old position to a new one by walking the network and
 * scoring the links passed. searchNear and searchFar start a TrackerWalk at the old road point;
 * each node reached adds a step to the PathEvaluator, and a path that is long enough or turns back
 * is scored as a whole. Its best step becomes a hypothesis in the caller's RoadHypothesisList,
 * kept best first, whose threshold later paths must beat. The evaluator's low-water mark keeps
 * paths with a common beginning from yielding the same hypothesis twice. The old hypothesis,
 * context and list are held by reference throughout the walk.
 */
#include "roads/road_search.h"

#include <algorithm>
#include <cmath>

#include "roads/road_finder.h"
#include "roads/road_walk.h"
#include "terrava/byte_stream.h"
#include "terrava/terrava_exception.h"

namespace terrava::detail {

namespace {

constexpr double kAngleUnitsSquared = kTerravaAngleFactor * kTerravaAngleFactor;
// The squared distance at which a link's position score falls to 0; half that distance still
// scores 0.75. The far scale accepts points about 1.67 times as far away.
constexpr double kNearScale = kAngleUnitsSquared * 45000;
constexpr double kFarScale = kAngleUnitsSquared * 125000;
constexpr double kNearCap = 550, kFarCap = 5600, kSlack = 150;
// Applied to squared distances, so a path counts as turning back once it is nearer than about 88%
// of its farthest distance.
constexpr double kTurnBack = 0.78;
constexpr double kNearG = 0.027 * (5.0 / 41.0);
constexpr double kTurnAllowance = 20, kTurnWeight = 0.05, kSpeedAgreementWeight = 0.00062;
constexpr double kFirstPreferred = 1.014, kSecondPreferred = 1.015, kRoutePreferred = 1.014;

// Subtracting as unsigned and reading the result as signed avoids overflow and keeps differences
// short across the 32-bit edge: 0x7FFFFFFF less 0x80000000 gives -1. Longitude isn't scaled, so
// the result serves only for comparisons.
double plainSquared(const MapCoord& a, const MapCoord& b) {
  const double dx =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(a.x) - static_cast<std::uint32_t>(b.x));
  const double dy =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(a.y) - static_cast<std::uint32_t>(b.y));
  return dx * dx + dy * dy;
}

// Only the candidate is masked, so a wanted id with bits outside its own mask matches nothing.
bool agrees(std::uint32_t id, const RankedLinkID& want) {
  return (id & static_cast<std::uint32_t>(want.significantMask())) == want.linkID;
}

// The link's direction in the plane whose x differences are scaled by the cosine of the latitude.
struct Vector {
  double x = 0, y = 0;
};
Vector linkVector(const MapCoord& a, const MapCoord& b, double c) {
  return {static_cast<std::int32_t>(static_cast<std::uint32_t>(b.x) - static_cast<std::uint32_t>(a.x)) * c,
          static_cast<double>(
              static_cast<std::int32_t>(static_cast<std::uint32_t>(b.y) - static_cast<std::uint32_t>(a.y)))};
}

}  // namespace

double metresBetween(const MapCoord& a, const MapCoord& b, double c) {
  const Vector v = linkVector(a, b, c);
  return std::sqrt(v.x * v.x + v.y * v.y) * kMetresPerUnit;
}

RoadHypothesisList::~RoadHypothesisList() {
  while (RoadHypothesis* h = list.popBack()) delete h;
}

// Takes ownership and keeps the scores falling from head to tail, with equal scores in order of
// arrival. With room for three and scores 9, 7, 5, a new 7 goes behind the old one, 5 is deleted
// and the threshold becomes 7.
void RoadHypothesisList::insert(std::unique_ptr<RoadHypothesis> h) {
  if (list.empty()) {
    list.pushFront(h.release());
    count = 1;
    return;
  }
  RoadHypothesis* before = list.head;
  while (before && !(h->score() > before->score())) before = before->next;
  if (!before) {
    if (count < capacity) {
      list.pushBack(h.release());
      ++count;
    } else {
      // The list is full and nothing in it scores lower, so h is freed on return and its score
      // becomes the threshold.
      threshold = h->score();
    }
    return;
  }
  RoadHypothesis* node = h.release();
  if (before == list.head) {
    list.pushFront(node);
  } else {
    // The new node takes over before->prev before that link is overwritten. It isn't null, because
    // the head case went through pushFront.
    node->prev = before->prev;
    node->next = before;
    before->prev->next = node;
    before->prev = node;
  }
  if (++count > capacity) {
    delete list.popBack();
    --count;
    threshold = list.tail->score();
  }
}

PathEvaluator::PathEvaluator(const SearchContext& context, const RoadMatch& old)
    : context_(context), old_(old) {
  steps_.reserve(kCapacity);
}

void PathEvaluator::append(const PathStep& step) {
  if (steps_.size() >= kCapacity)
    throw TerravaException(TerravaError::AssumptionFailed, "PathEvaluator maxSp");
  steps_.push_back(step);
}

// Cuts the path back to a shared beginning. The mark drops with it, because steps added from there
// on are new: a mark of 5 cut to 3 lets index 3 count again.
void PathEvaluator::truncate(std::size_t n) {
  if (n < steps_.size()) steps_.resize(n);
  lowWater = std::min(lowWater, n);
}

// Scores the link that ends at the step's node; its other end is one index against the direction,
// so that index must exist. Distance comes first, then heading, then a small factor for a
// preferred link id.
double PathEvaluator::linkScore(const PathStep& s, double scale, bool near, MapCoord& roadPoint) const {
  const RoadRec& road = *s.road;
  const MapCoord& a = road.nodes[s.index - s.direction].node->position;
  const MapCoord& b = road.nodes[s.index].node->position;
  const double c = context_.cosLatitude;
  const double d2 = projectOntoSegment(a, b, context_.position, c, roadPoint);
  double score = std::max(0.0, 1 - d2 / scale);
  // Without speed the heading is ignored and the distance alone counts.
  if (context_.speed > 0) {
    // The signed squared cosine between the way walked and the heading.
    const Vector v = linkVector(a, b, c);
    const double length2 = v.x * v.x + v.y * v.y;
    double t = 0;
    if (length2 != 0) {
      const double along = v.x * context_.sinHeading + v.y * context_.cosHeading;
      // Squaring loses the sign, which is put back below. A link 60 degrees off the heading gives
      // 0.25 and so a heading score of 0.625, one in the opposite direction 0, and one without
      // length a neutral 0.5.
      t = along * along / length2;
      if (along < 0) t = -t;
    }
    score = near ? headingWeight * (t + 1) / 2 + (1 - headingWeight) * score
                 : 0.975 * score + 0.025 * (t + 1) / 2;
  }
  if (road.hasLinkIDs() && context_.first.linkID != 0) {
    // getLinkID answers with the link behind the node as seen in the direction of travel, which is
    // the link scored here.
    const std::uint32_t id = const_cast<RoadRec&>(road).getLinkID(
        s.index, s.direction > 0 ? RoadRec::LinkForward : RoadRec::LinkBackward);
    // At most one factor applies, tried in the order first, second, route; none is tried when the
    // first id is 0.
    if (agrees(id, context_.first)) {
      score *= kFirstPreferred;
    } else if (context_.second.linkID != 0 && agrees(id, context_.second)) {
      score *= kSecondPreferred;
    } else if (context_.route) {
      for (const RankedLinkID& e : *context_.route) {
        if (agrees(id, e)) {
          score *= kRoutePreferred;
          break;
        }
      }
    }
  }
  return score;
}

// Scores the path from its first step even where the beginning was scored before, because turning
// adds up along the whole way.
PathEvaluation PathEvaluator::evaluateNear() const {
  PathEvaluation best;
  const double c = context_.cosLatitude;
  double turning = 0;
  Vector previousUnit;
  bool previousHasLength = false;
  for (std::size_t k = 0; k < steps_.size(); ++k) {
    const PathStep& s = steps_[k];
    MapCoord roadPoint;
    const double linkScore_ = linkScore(s, kNearScale, true, roadPoint);
    const MapCoord& a = s.road->nodes[s.index - s.direction].node->position;
    const MapCoord& b = s.road->nodes[s.index].node->position;
    // The way from the old road point to the candidate: direct on the first link, later the length
    // up to the previous node plus the rest. A length of 40 and a point 25 further on give 65.
    const double along = k == 0 ? metresBetween(old_.roadPoint, roadPoint, c)
                                : steps_[k - 1].length + metresBetween(a, roadPoint, c);
    const Vector v = linkVector(a, b, c);
    const double length = std::sqrt(v.x * v.x + v.y * v.y);
    const Vector unit = length > 0 ? Vector{v.x / length, v.y / length} : Vector{};
    if (k > 0 && length > 0 && previousHasLength) {
      // Adds the distance between the two unit vectors: 0 straight on, about 1.41 for a right
      // angle, 2 for a full reversal.
      turning += std::hypot(previousUnit.x - unit.x, previousUnit.y - unit.y);
    }
    previousUnit = unit;
    previousHasLength = length > 0;
    // Grows with the speed the path implies and moves weight from the link score to the turning
    // term. With no turning that term is 20 * 0.05 = 1, so a straight path is blended with a full
    // score.
    const double g = kNearG * std::sqrt(along / dt);
    // Is 1 when the way equals the expected one and falls with the difference: 150 against 200
    // gives 0.75. It goes below 0 beyond twice the expected way.
    const double agreement = expected > 0 ? 1 - std::fabs(along - expected) / expected : 0;
    const double score = (1 - g) * linkScore_ + (kTurnAllowance - turning) * kTurnWeight * g +
                         agreement * kSpeedAgreementWeight;
    if (score > best.score) {
      best.index = k;
      best.roadPoint = roadPoint;
      best.score = score;
    }
    if (turning > kTurnAllowance) break;
  }
  return best;
}

// Judges each link on its own, without turning or travelled length, so the order of steps matters
// only for ties, which the earlier one wins.
PathEvaluation PathEvaluator::evaluateFar() const {
  PathEvaluation best;
  for (std::size_t k = 0; k < steps_.size(); ++k) {
    MapCoord roadPoint;
    const double score = linkScore(steps_[k], kFarScale, false, roadPoint);
    if (score > best.score) {
      best.index = k;
      best.roadPoint = roadPoint;
      best.score = score;
    }
  }
  return best;
}

namespace {

// The walk of one tracker search from an old hypothesis.
class TrackerWalk final : public RoadWalk {
 public:
  TrackerWalk(TerravaRoadHandleTable& table, const RoadHypothesis& old, const SearchContext& context,
              RoadHypothesisList& out, bool far)
      : RoadWalk(table, far ? 8192 : 2048, far ? 8192 : 2048, far),
        old_(old.match),
        context_(context),
        out_(out),
        far_(far),
        evaluator_(context, old.match) {
    const std::uint32_t elapsed = context.time - old_.time;
    // evaluateNear divides by dt, so two positions with the same time count as 1 apart.
    evaluator_.dt = elapsed == 0 ? 1 : elapsed;
    // The mean speed times the elapsed time, plus slack: speeds 10 and 20 over 10 give 150 + 150 =
    // 300, below both caps.
    const double limit = (old_.speed + context.speed) * static_cast<double>(elapsed) * 0.5 + kSlack;
    evaluator_.limit = std::min(limit, far ? kFarCap : kNearCap);
    evaluator_.expected = (context.speed + old_.speed) * static_cast<double>(evaluator_.dt) * 0.5;
    evaluator_.headingWeight = (1 - 0.975) * 0.49 * std::sqrt(static_cast<double>(context.speed));
  }

  // The start of step 4: which way from the old road point, with the other way on the agenda.
  void start() {
    RoadRec* road = old_.road;
    const int n = static_cast<int>(road->nodes.size());
    if (n < 2) return;
    WalkPosition at;
    at.road = road;
    at.index = old_.nodeIndex;
    const bool oneWay = road->isOneWay();
    // The old node index names the node ahead, so going on keeps it and turning round aims at the
    // node before. Turning round is left out on a one-way road.
    if (old_.direction == RoadRec::LinkForward) {
      if (!oneWay && at.index >= 1) pushWalk(road, at.index - 1, -1, 0, 0);
      at.direction = 1;
    } else if (old_.direction == RoadRec::LinkBackward) {
      // Here the other way is the forward one, which a one-way road allows, so no test is needed.
      if (at.index + 1 < n) pushWalk(road, at.index + 1, 1, 0, 0);
      at.direction = -1;
    } else if (at.index == 0) {
      if (!oneWay) pushWalk(road, 0, -1, 0, 0);
      at.index = 1;
      at.direction = 1;
    } else if (at.index == n - 1) {
      if (!oneWay) pushWalk(road, at.index - 1, -1, 0, 0);
      at.direction = 1;
    } else {
      // Which link of the middle node holds the road point: the mean latitude's cosine here.
      const std::int32_t meanY =
          static_cast<std::int32_t>((static_cast<std::int64_t>(old_.position.y) + context_.position.y) / 2);
      const double c = cosOfLatitude(meanY);
      auto pos = [&](int k) { return road->nodes[k].node->position; };
      const int i = at.index;
      // The distances from a point to both ends of a link, less the link's length, come to 0 when
      // the point lies on it. On a straight road with links of 100, a point 30 past the node gives
      // 0 for the leaving link and 30 + 130 - 100 = 60 for the arriving one.
      const double di = metresBetween(pos(i), old_.roadPoint, c);
      const double leaving =
          std::fabs(di + metresBetween(pos(i + 1), old_.roadPoint, c) - metresBetween(pos(i), pos(i + 1), c));
      const double arriving =
          std::fabs(di + metresBetween(pos(i - 1), old_.roadPoint, c) - metresBetween(pos(i - 1), pos(i), c));
      if (leaving < arriving) ++at.index;
      at.direction = 1;
      if (!oneWay) pushWalk(road, at.index - 1, -1, 0, 0);
    }
    if (at.index < 0 || at.index >= n) return;
    run(at);
  }

 protected:
  Next step(WalkPosition& at) override {
    const MapCoord& node = at.road->nodes[at.index].node->position;
    const double q = plainSquared(node, old_.roadPoint);
    const double c = context_.cosLatitude;
    if (at.length == 0) {
      at.length = metresBetween(old_.roadPoint, node, c);
    } else {
      at.length += metresBetween(at.road->nodes[at.index - at.direction].node->position, node, c);
    }
    // Added before the limit is tested, so the link that crosses the limit is scored too.
    evaluator_.append({at.road, at.direction, static_cast<std::uint8_t>(at.index), at.length});
    at.farthest = std::max(at.farthest, q);
    // Both values are measured from the old road point. With a farthest square of 10000, a node at
    // distance 85 gives 7225, below 7800, and ends the path.
    const bool turnedBack = !far_ && q < kTurnBack * at.farthest;
    if (at.length > evaluator_.limit || turnedBack) {
      evaluate();
      return Next::EndPath;
    }
    return Next::GoOn;
  }
  std::size_t stepCount() const override { return evaluator_.count(); }
  void truncateSteps(std::size_t n) override { evaluator_.truncate(n); }

 private:
  void evaluate() {
    const PathEvaluation e = far_ ? evaluator_.evaluateFar() : evaluator_.evaluateNear();
    // Steps below the mark have already had their chance: with a mark of 4, index 3 is refused and
    // 4 accepted. No second-best step is tried.
    if (e.index + 1 <= evaluator_.lowWater || !(e.score > out_.threshold)) return;
    const PathStep& s = evaluator_.step(e.index);
    auto h = std::make_unique<RoadHypothesis>();
    RoadMatch& m = h->match;
    m.time = context_.time;
    m.speed = context_.speed;
    m.position = context_.position;
    m.sinHeading = context_.sinHeading;
    m.cosHeading = context_.cosHeading;
    m.roadPoint = e.roadPoint;
    m.score = e.score;
    m.road = s.road;
    m.direction = s.direction > 0 ? RoadRec::LinkForward : RoadRec::LinkBackward;
    m.nodeIndex = s.index;
    // Points into the road's node array, so the hypothesis depends on the unit staying loaded,
    // which the handle's walk holds provide.
    m.nodeData = &s.road->nodes[s.index];
    // The length reaches to the node ahead, so the rest beyond the road point is taken off: 120
    // with 30 left gives 90.
    h->travelled =
        s.length - metresBetween(s.road->nodes[s.index].node->position, e.roadPoint, context_.cosLatitude);
    h->sortScore = e.score;
    out_.insert(std::move(h));
    evaluator_.lowWater = e.index + 1;
  }

  const RoadMatch& old_;
  const SearchContext& context_;
  RoadHypothesisList& out_;
  bool far_;
  PathEvaluator evaluator_;
};

}  // namespace

void searchNear(const RoadHypothesis& old, const SearchContext& context, RoadHypothesisList& out,
                TerravaRoadHandleTable& table) {
  const RoadMatch& m = old.match;
  // Only when both speeds are 0; the copy keeps its road point, heading and score and enters the
  // list without a walk or a threshold test.
  if (m.speed == 0 && context.speed == 0) {
    // Standing still: the match stays where it was.
    auto copy = std::make_unique<RoadHypothesis>();
    copy->match = m;
    copy->match.time = context.time;
    copy->match.speed = context.speed;
    copy->match.position = context.position;
    copy->travelled = 0;
    copy->sortScore = old.sortScore;
    out.insert(std::move(copy));
    return;
  }
  TrackerWalk(table, old, context, out, false).start();
}

// Has no shortcut for standing still and always walks, with the larger length cap and no
// turning-back test.
void searchFar(const RoadHypothesis& old, const SearchContext& context, RoadHypothesisList& out,
               TerravaRoadHandleTable& table) {
  TrackerWalk(table, old, context, out, true).start();
}

}  // namespace terrava::detail
