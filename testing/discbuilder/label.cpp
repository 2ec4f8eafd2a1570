/*
 * Builds the label sector from a LabelSpec, writing each field at its fixed offset. The identifier
 * decides both the recognition texts and the form of the sector addresses, so a label and the disc
 * behind it must take their form from the same addressFormOf.
 */
#include "testing/discbuilder/label.h"

#include "testing/discbuilder/byte_writer.h"

namespace discbuilder {

AddressForm addressFormOf(LabelIdentifier identifier) {
  return identifier == LabelIdentifier::SupplierDvd ? AddressForm::Binary : AddressForm::Bcd;
}

std::vector<std::uint8_t> encodeLabelSector(const LabelSpec& label) {
  namespace lo = labeloffset;
  ByteWriter w(addressFormOf(label.identifier), 2048);

  if (label.identifier == LabelIdentifier::Standard) {
    w.at(lo::kIdentifier).text("QEBO", 4);
    w.at(lo::kSystemName).text("NAVIGATION SYSTEM", 17);
  } else {
    w.at(lo::kIdentifier).text("VORN", 4);
    // These 12 bytes end right before the tag at offset 28. The standard name's 17 bytes run
    // across that offset, so the tag is written for supplier labels only.
    w.at(lo::kSystemName).text("MORVEX/VORN.", 12);
    std::string tag = label.identifier == LabelIdentifier::SupplierDvd ? "DVD" : "ITC";
    if (!label.supplierTagOverride.empty()) tag = label.supplierTagOverride;
    w.at(lo::kSupplierTag).text(tag, 3);
  }
  w.at(lo::kMajorVersion).u8(label.majorVersion).u8(label.minorVersion);

  w.at(lo::kTitle).text(label.title, 32);
  w.at(lo::kText1).text(label.text1, 128);
  w.at(lo::kText2).text(label.text2, 128);
  w.at(lo::kText3).text(label.text3, 128);
  w.at(lo::kShortText1).text(label.shortText1, 16);
  w.at(lo::kShortText2).text(label.shortText2, 16);
  w.at(lo::kLabelValue).u16(label.labelValue);

  w.at(lo::kSheetTable).sectorAddress(label.sheetTableSector);
  // The position follows the minor version alone: 2 and above use offset 930, lower ones 869.
  w.at(label.minorVersion >= 2 ? lo::kSheetTableBytes22 : lo::kSheetTableBytesOld).u32(label.sheetTableBytes);
  w.at(lo::kSearchData).sectorAddress(label.searchDataSector);
  w.at(lo::kSearchDataValue).u16(label.searchDataValue);
  w.at(lo::kDpat).sectorAddress(label.dpatSector);
  w.at(lo::kDpatBytes).u16(label.dpatBytes);
  w.at(lo::kDpat2).sectorAddress(label.dpat2Sector);
  w.at(lo::kDpat2Bytes).u16(label.dpat2Bytes);
  w.at(lo::kExtensionTag).u32(label.extensionTag);
  w.at(lo::kExtensionSection).sectorAddress(label.extensionSector);
  w.at(lo::kExtensionBytes).u32(label.extensionBytes);
  return w.take();
}

}  // namespace discbuilder
