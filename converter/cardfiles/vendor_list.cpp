#include "cardfiles/vendor_list.h"

namespace tilewright {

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

}  // namespace

void VendorList::ReadWholeRecords(CardInput& in) {
  records.clear();
  if (in.Remaining() < 12) return;
  const auto magic = in.GetBytes(4);
  const unsigned fileVersion = in.Get16();
  const unsigned headerSize = in.Get16();
  const unsigned fileDate = in.Get16();
  in.Get8();
  const unsigned count = in.Get8();
  if (std::string(magic.begin(), magic.end()) != "VNDR" || headerSize > 256 || headerSize < 12 ||
      in.Remaining() < headerSize - 12)
    return;
  version = static_cast<std::int32_t>(fileVersion);
  date = static_cast<std::uint16_t>(fileDate);
  in.Skip(headerSize - 12);
  for (unsigned i = 0; i < count && in.Remaining() >= 256; ++i) records.push_back(ReadRecord(in));
}

void VendorList::Read(CardInput& in) {
  records.clear();
  // The header's version and date are kept, so that a list written again with a record fewer
  // is the file it was; a run that writes its own list dates it anew (CardFileSet::ReadVendors).
  const auto magic = in.GetBytes(4);
  const unsigned fileVersion = in.Get16();
  const unsigned headerSize = in.Get16();
  const unsigned fileDate = in.Get16();
  in.Get8();
  const unsigned count = in.Get8();
  if (std::string(magic.begin(), magic.end()) != "VNDR" || headerSize > 256 || headerSize < 12)
    throw BadHeader();
  version = static_cast<std::int32_t>(fileVersion);
  date = static_cast<std::uint16_t>(fileDate);
  in.Skip(headerSize - 12);
  in.RequireRecords(count, 256);
  for (unsigned i = 0; i < count; ++i) records.push_back(ReadRecord(in));
}

int VendorList::Find(const std::string& code) const {
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].code == code) return static_cast<int>(i);
  }
  return -1;
}

int VendorList::Append(const std::string& code) {
  if (static_cast<int>(records.size()) >= kMaxRecords) return -1;
  VendorRecord record;
  if (!record.SetCode(code)) return -1;
  records.push_back(std::move(record));
  return static_cast<int>(records.size()) - 1;
}

}  // namespace tilewright
