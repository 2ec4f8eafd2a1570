#pragma once
// The display tables of the station map: its layers (lines and areas, texts, names for the
// pointer, one layer of marks per facility kind), a style for every row of the scale ladder (the
// map colours for everything, the text colours for the texts, grey forms of both), and the
// facility marks as glyphs of several colours.

#include "testing/discbuilder/dpat2_writer.h"

namespace discbuilder::stations {

Dpat2Spec mapStyles();

}  // namespace discbuilder::stations
