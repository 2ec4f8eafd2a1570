/*
 * Builds a small disc from a label with fixed texts, where only the identifier and title vary, and
 * adds a vendor record of twelve fixed bytes to the disc made from that label.
 */
#include "testing/discbuilder/sample_disc.h"

#include "testing/discbuilder/vendor_record_writer.h"

namespace discbuilder {

DiscBuilder sampleDisc(LabelIdentifier identifier, const std::string& title) {
  LabelSpec label;
  label.identifier = identifier;
  label.majorVersion = 2;
  label.minorVersion = 2;
  label.title = title;
  label.text1 = "(C) Orlique sample data";
  label.text2 = "Synthetic disc for tests";
  label.text3 = "No real map content";
  label.shortText1 = "2024";
  label.shortText2 = "2024-04-01";
  label.labelValue = 0x0102;
  DiscBuilder disc(label);
  VendorRecordWriter({'O', 'R', 'L', 'Q', 'U', 'E', 0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x02}).writeTo(disc);
  return disc;
}

}  // namespace discbuilder
