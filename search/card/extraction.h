#pragma once
// Extraction of the card's search files from the disc's indexes: one city's address file, one
// facility category's file (merged with an older card file of the same category when asked). The
// worker drives them; they report progress and look for a cancel through ExtractionHooks.
//
// Failures are TerravaSrchException: 1015 for the address data ("terrava_newBOBS", "ReadOazaCell",
// "ReadAzaCell"), 1016 for the facility data ("terrava_newBOBS", "ReadNode", "ReadObject",
// "ReadItem"). Nothing is left half-built for the caller to write: a failed extraction throws.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "card/card_search_file.h"
#include "card/card_search_info.h"
#include "disc/disc_index.h"

namespace cardsearch {

// Thrown by a checkpoint that saw a cancel request; the worker turns it into its own result.
struct ExtractionCancelled {};

struct ExtractionHooks {
  // Throws ExtractionCancelled when a cancel was requested.
  std::function<void()> checkpoint = [] {};
  // Item j of n is being worked.
  std::function<void(unsigned j, unsigned n)> progress = [](unsigned, unsigned) {};
  // The handheld's category code of a disc facility kind; throws when the converter cannot say.
  std::function<std::uint16_t(std::uint8_t kind)> categoryCode = [](std::uint8_t kind) { return kind; };
  // A card file (or part of one) that a merge could not use, and why.
  std::function<void(const CardFileProblem&)> problem = [](const CardFileProblem&) {};
};

// The disc's title (31 bytes at label offset 48) and data date text (15 bytes at 806).
struct DiscIdentity {
  std::string title;
  std::string dataDate;
};
// Throws TerravaSrchException(code, "terrava_newBOBS") when the label cannot be read.
DiscIdentity readDiscIdentity(short mapHandle, std::uint32_t code);

// The address file of one city of a prefecture, every offset and the file size set.
AddrSrchFile extractAddressFile(DiscIndexSet& set, const std::string& prefecture, const std::string& city,
                                const DiscIdentity& disc, const ExtractionHooks& hooks);

// The facility file of one category of a facility name; `mergePath` names an older card file of
// the same category whose newer prefectures are kept (empty: none). An unknown category gives a
// file with no data.
InstSrchFile extractFacilityFile(DiscIndexSet& set, const std::string& facilityName,
                                 const std::string& category, const std::string& mergePath,
                                 const DiscIdentity& disc, const ExtractionHooks& hooks);

}  // namespace cardsearch
