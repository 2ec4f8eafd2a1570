#pragma once
// Turns an area's plan into the map's features: water, parks, stations and buildings as areas,
// railways and roads as lines, names placed so that they do not cover each other at each row of
// the scale ladder, facility marks, and the road network in disc units.

#include "testing/discbuilder/stations/area_plan.h"
#include "testing/discbuilder/stations/map_features.h"

namespace discbuilder::stations {

// A remembered position in disc units on the map's datum.
Pt discOf(const AreaPlan& plan, Deg d);

// Metres around the area's station and disc units, both ways.
class LocalFrame {
 public:
  explicit LocalFrame(const AreaPlan& plan);
  Pt metres(Deg remembered) const;
  Pt metresOfDisc(Pt disc) const;
  Pt disc(Pt metres) const;
  Line disc(const Line& metres) const;

 private:
  Deg shift_;
  Pt origin_;       // disc units
  double mx_, my_;  // metres per disc unit
};

FeatureSet buildAreaFeatures(const AreaPlan& plan);

}  // namespace discbuilder::stations
