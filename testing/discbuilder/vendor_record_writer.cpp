/*
 * Adds the record to the disc as a section and copies that section's first sector and byte count
 * into the label.
 */
#include "testing/discbuilder/vendor_record_writer.h"

namespace discbuilder {

SectionInfo VendorRecordWriter::writeTo(DiscBuilder& disc) const {
  SectionInfo section = disc.addSection("vendman", record_);
  disc.label().extensionTag = kExtensionTag;
  disc.label().extensionSector = section.firstSector;
  disc.label().extensionBytes = section.byteCount;
  return section;
}

}  // namespace discbuilder
