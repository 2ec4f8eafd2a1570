/*
 * Turns index entries into archive bytes and back, and compares them with each other and with map
 * identities. Reading goes through BoundedFields, which checks each field against the file length
 * before touching the archive. Identities are widened to fixed field lengths both when an entry is
 * filled and when it is matched, so the two sides agree byte for byte. The list owns its entries
 * and searches them in order, the first hit winning.
 */
#include <algorithm>
#include <cstring>

#include "basalis/file_exception.h"
#include "packindex/pack_index.h"

namespace {

// Field lengths of the map identity's texts, in PackIndexEntry::TextIndex order.
constexpr std::size_t kIdentityLengths[PackIndexEntry::textCount] = {32, 128, 128, 128, 16, 16};

// Reads fields of one entry and refuses any that would cross the end of the file: a damaged
// count or length must end the index, not make up entries from nothing.
class BoundedFields {
 public:
  // The file length is taken once here, so the file must not grow or shrink while the entry is
  // read.
  explicit BoundedFields(ReadArchive& archive) : archive_(archive), length_(fileOf(archive).GetLength()) {}

  std::uint8_t u8() {
    need(1);
    unsigned char value = 0;
    archive_ >> value;
    return value;
  }

  std::string bytes(std::size_t count) {
    // The check comes before the allocation: a damaged length of 4,000,000,000 throws endOfFile
    // instead of asking for that much memory.
    need(count);
    std::string value(count, '\0');
    if (count > 0) archive_.ReadBuffer(value.data(), static_cast<unsigned int>(count));
    return value;
  }

  std::string string32() {
    need(4);
    unsigned int length = 0;
    archive_ >> length;
    return bytes(length);
  }

 private:
  static basalis::File& fileOf(ReadArchive& archive) {
    if (archive.GetFile() == nullptr) {
      throw basalis::FileException(basalis::FileException::invalidFile, -1, std::string());
    }
    return *archive.GetFile();
  }

  void need(std::size_t count) {
    const long position = archive_.GetPosition();
    // A position that is negative or past the end counts as nothing left, which also keeps the
    // unsigned subtraction from wrapping. In a 100-byte file at position 98, left is 2: u8 passes
    // and string32 throws. A count of 0 passes even at the end.
    const unsigned long left =
        position >= 0 && static_cast<unsigned long>(position) < length_ ? length_ - position : 0;
    if (count > left) {
      throw basalis::FileException(basalis::FileException::endOfFile, -1, fileOf(archive_).GetFilePath());
    }
  }

  ReadArchive& archive_;
  unsigned long length_;
};

bool endsWith(const std::string& path, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  // The size test comes first because path.size() - n would wrap for a path shorter than the
  // suffix.
  return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
}

const std::string& identityText(const discora::PackMapIdentity& id, int index) {
  switch (index) {
    case PackIndexEntry::title:
      return id.title;
    case PackIndexEntry::longText1:
      return id.text1;
    case PackIndexEntry::longText2:
      return id.text2;
    case PackIndexEntry::longText3:
      return id.text3;
    case PackIndexEntry::shortText1:
      return id.shortText1;
    default:
      return id.shortText2;
  }
}

// The identity's field at its full length (a shorter text is padded with NULs).
std::string fullField(const discora::PackMapIdentity& id, int index) {
  std::string field = identityText(id, index);
  // resize also cuts a longer text. The title "KANTO" becomes 5 bytes and 27 NULs, 32 in all.
  field.resize(kIdentityLengths[index], '\0');
  return field;
}

}  // namespace

void PackIndexText::assign(const char* bytes, std::size_t length) {
  // The limit of 255 keeps length() exact in its one byte, which Write puts before the text.
  bytes_.assign(bytes, std::min<std::size_t>(length, 255));
}

// Sets the format version and the texts; name and path stay as they are, so callers set those
// themselves.
void PackIndexEntry::FillFromIdentity(const discora::PackMapIdentity& identity) {
  formatMajor = identity.majorVersion;
  formatMinor = identity.minorVersion;
  for (int i = 0; i < textCount; ++i) {
    const std::string field = fullField(identity, i);
    texts[i].assign(field.data(), field.size());
  }
}

// Without map information the entry stays unchanged and no error is raised. The path is not stored
// either.
void PackIndexEntry::FillFromFile(const std::string& packPath) {
  // The reader closes what it opened, also when reading the map information fails.
  if (const auto identity = discora::readPackIdentity(packPath)) FillFromIdentity(*identity);
}

// Fields are stored as they are read, so an exception leaves the entry partly filled. For a
// version-1 index the archive is left standing before the second path, which the caller has to
// read.
void PackIndexEntry::Read(ReadArchive& archive) {
  BoundedFields fields(archive);
  name = fields.string32();
  formatMajor = fields.u8();
  formatMinor = fields.u8();
  for (PackIndexText& text : texts) {
    const std::uint8_t length = fields.u8();
    const std::string bytes = fields.bytes(length);
    text.assign(bytes.data(), bytes.size());
  }
  path = fields.string32();
}

void PackIndexEntry::Write(WriteArchive& archive) const {
  archive << name << formatMajor << formatMinor;
  for (const PackIndexText& text : texts) {
    archive << text.length();
    if (text.length() > 0) archive.WriteBuffer(text.bytes().data(), text.length());
  }
  archive << path;
}

bool PackIndexEntry::SameMap(const PackIndexEntry* other) const {
  if (other == nullptr) return false;
  if (other == this) return true;
  if (formatMajor != other->formatMajor || formatMinor != other->formatMinor) return false;
  // Stops before shortText2, which is compared by its beginning below.
  for (int i = title; i <= shortText1; ++i) {
    if (texts[i] != other->texts[i]) return false;
  }
  // Only the first 12 bytes of the second short text tell maps apart.
  const std::string& mine = texts[shortText2].bytes();
  const std::string& theirs = other->texts[shortText2].bytes();
  // "SECOND SHORT 16" and "SECOND SHORT 99" agree in their first 12 bytes and count as equal. With
  // fewer than 12 bytes on either side the answer is false, so such an entry matches nothing but
  // itself.
  return mine.size() >= 12 && theirs.size() >= 12 && mine.compare(0, 12, theirs, 0, 12) == 0;
}

bool PackIndexEntry::MatchesIdentity(const discora::PackMapIdentity& identity) const {
  if (formatMajor != identity.majorVersion || formatMinor != identity.minorVersion) return false;
  for (int i = 0; i < textCount; ++i) {
    const std::string field = fullField(identity, i);
    const std::string& mine = texts[i].bytes();
    // A stored text shorter than the full field fails, even if the missing bytes would be NULs;
    // bytes beyond the field length are ignored.
    if (mine.size() < field.size() || mine.compare(0, field.size(), field) != 0) return false;
  }
  return true;
}

bool PackIndexEntry::isMapPack() const { return endsWith(path, ".mf"); }
bool PackIndexEntry::isInformationPack() const { return endsWith(path, ".if"); }
bool PackIndexEntry::isCombinedPack() const { return endsWith(path, ".ff"); }

PackIndexEntry& PackIndexList::Append(std::unique_ptr<PackIndexEntry> entry) {
  // The entry must not be null. The returned reference outlives later growth of the vector, since
  // the entry itself stays where it is on the heap; RemoveAll ends it.
  entries_.push_back(std::move(entry));
  return *entries_.back();
}

PackIndexEntry* PackIndexList::EntryAt(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return entries_[static_cast<std::size_t>(index)].get();
}

bool PackIndexList::PathAt(int index, std::string& path) const {
  const PackIndexEntry* entry = EntryAt(index);
  if (entry == nullptr) return false;
  path = entry->path;
  return true;
}

const PackIndexEntry* PackIndexList::FindCompanion(const PackIndexEntry* entry) const {
  for (const auto& candidate : entries_) {
    // A combined pack already in the list is its own companion if its second short text is long
    // enough or it is the very same object. A null entry finds nothing.
    if ((candidate->isInformationPack() || candidate->isCombinedPack()) && candidate->SameMap(entry)) {
      return candidate.get();
    }
  }
  return nullptr;
}

// Combined packs count as map packs too. first receives the index of the earliest one, or -1 when
// the count is 0.
int PackIndexList::CountMapPacks(int& first) const {
  first = -1;
  int count = 0;
  for (int i = 0; i < GetCount(); ++i) {
    if (entries_[static_cast<std::size_t>(i)]->isMapPack() ||
        entries_[static_cast<std::size_t>(i)]->isCombinedPack()) {
      if (count == 0) first = i;
      ++count;
    }
  }
  return count;
}
