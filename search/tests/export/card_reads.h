#pragma once
// The search data's readings of the card are made off the window's thread, where the card export
// manager looks at the card, and the manager goes on once they have been: a test waits for that
// before it judges.

#include <QTest>
#include <optional>
#include <string>

#include "convoya/card_question.h"
#include "export/search_data_export_impl.h"
#include "testing/support/brake_limits.h"

namespace searchtest {

// Once the card's readings asked for so far have been read and gone on from.
inline void cardReadsDone() {
  EXPECT_TRUE(QTest::qWaitFor([] { return convoya::cardWorkSettled(); }, testsupport::underTheBrakes(10'000)))
      << "the card was not read";
}

// A facility category reserved as the page reserves it, once the card's file of the category has
// been compared with the disc: whether it was reserved.
inline bool reserveFacility(searchexport::SearchDataExportImpl& manager, const std::string& facilityName,
                            const std::string& category) {
  using Made = searchexport::SearchDataExportImpl::FacilityReservation;
  std::optional<Made> made;
  manager.ReserveInstExport(facilityName, category, [&made](Made how) { made = how; });
  (void)QTest::qWaitFor([&made] { return made.has_value(); }, testsupport::underTheBrakes(10'000));
  return made == Made::kMade;
}

}  // namespace searchtest
