/*
 * Builds, writes and reads the list of vendor records. The file is a 256-byte header followed by
 * 256-byte records, and Serialise and the two readers share that layout, so a change to a field
 * width must be made on both sides. Read throws on a header that is not valid, while
 * ReadWholeRecords takes what it can and leaves the list empty if the header is no use. Both clear
 * the old records before looking at the input.
 */
#include "cardfiles/vendor_list.h"

namespace tilewright {

// A text that does not fit is refused rather than cut, and the field keeps its earlier value; the
// other setters do the same.
bool VendorRecord::SetCode(const std::string& text) {
  if (!FitsField(text, 8)) return false;
  code = text;
  return true;
}

bool VendorRecord::SetName(const std::string& text) {
  if (!FitsField(text, 64)) return false;
  name = text;
  return true;
}

bool VendorRecord::SetRights(const std::string& text) {
  if (!FitsField(text, 176)) return false;
  rights = text;
  return true;
}

void VendorList::Serialise(CardOutput& out) const {
  out.PutBytes("VNDR", 4);
  out.Put16(static_cast<unsigned>(version));
  out.Put16(256);
  out.Put16(date);
  out.Put8(0);
  out.Put8(static_cast<unsigned>(records.size()));
  // Fills the header up to 256 bytes after the 12 written above.
  out.PutZeros(244);
  for (const VendorRecord& record : records) {
    out.Put32(record.magic);
    out.Put16(record.version);
    out.PutNameField(record.code, 8);
    out.PutNameField(record.name, 64);
    out.Put8(1);
    out.Put8(record.rights.empty() ? 0 : 1);
    out.PutNameField(record.rights, 176);
  }
}

namespace {

// The two bytes skipped between name and rights are not kept; Serialise writes them anew, the
// second from whether the rights are empty.
VendorRecord ReadRecord(CardInput& in) {
  VendorRecord record;
  record.magic = in.Get32();
  record.version = in.Get16();
  record.code = in.GetNameField(8);
  record.name = in.GetNameField(64);
  in.Get8();
  in.Get8();
  record.rights = in.GetNameField(176);
  return record;
}

struct VendorListHeader {
  bool valid = false;  // names a vendor list, its header of a size a header can have
  unsigned version = 0;
  unsigned size = 0;
  unsigned date = 0;
  unsigned count = 0;
};

VendorListHeader ReadHeader(CardInput& in) {
  VendorListHeader header;
  const auto magic = in.GetBytes(4);
  header.version = in.Get16();
  header.size = in.Get16();
  header.date = in.Get16();
  in.Get8();
  header.count = in.Get8();
  // The size counts from the start of the file and 12 bytes are already consumed, so the lower
  // bound keeps size - 12 from wrapping in the callers.
  header.valid = std::string(magic.begin(), magic.end()) == "VNDR" && header.size <= 256 && header.size >= 12;
  return header;
}

}  // namespace

void VendorList::ReadWholeRecords(CardInput& in) {
  records.clear();
  if (in.Remaining() < 12) return;
  const VendorListHeader header = ReadHeader(in);
  if (!header.valid || in.Remaining() < header.size - 12) return;
  version = static_cast<std::int32_t>(header.version);
  date = static_cast<std::uint16_t>(header.date);
  in.Skip(header.size - 12);
  // A record cut short is dropped: with a count of 3 and 600 bytes left, two are read and 88 bytes
  // stay unread.
  for (unsigned i = 0; i < header.count && in.Remaining() >= 256; ++i) records.push_back(ReadRecord(in));
}

void VendorList::Read(CardInput& in) {
  records.clear();
  // The header's version and date are kept, so that a list written again with a record fewer
  // is the file it was; a run that writes its own list dates it anew (CardFileSet::ReadVendors).
  const VendorListHeader header = ReadHeader(in);
  if (!header.valid) throw BadHeader();
  version = static_cast<std::int32_t>(header.version);
  date = static_cast<std::uint16_t>(header.date);
  in.Skip(header.size - 12);
  in.RequireRecords(header.count, 256);
  for (unsigned i = 0; i < header.count; ++i) records.push_back(ReadRecord(in));
}

int VendorList::Find(const std::string& code) const {
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].code == code) return static_cast<int>(i);
  }
  return -1;
}

// Does not look for the code first, so a second record with the same code is possible; Find would
// return the earlier one.
int VendorList::Append(const std::string& code) {
  if (static_cast<int>(records.size()) >= kMaxRecords) return -1;
  VendorRecord record;
  if (!record.SetCode(code)) return -1;
  records.push_back(std::move(record));
  return static_cast<int>(records.size()) - 1;
}

}  // namespace tilewright
