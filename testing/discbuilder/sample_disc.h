#pragma once
// A small, complete disc for tests and the sample data of scripts/run.sh: a label with every
// text filled and a vendor record.

#include <string>

#include "testing/discbuilder/disc_builder.h"

namespace discbuilder {

DiscBuilder sampleDisc(LabelIdentifier identifier = LabelIdentifier::Standard, const std::string& title = "SAMPLE MAP");

}  // namespace discbuilder
