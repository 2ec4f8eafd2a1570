/*
 * Turns a RunRecord into bytes and back, and compares and merges the file identities it holds.
 * Encoding fills a body through Writer, then wraps it in a header and a hash of that body.
 * Decoding checks the wrapper first and only then walks the body through Reader in the same field
 * order, so the two functions must change together. List counts are checked against the bytes left
 * before the list is read, and names, paths and tile numbers against fixed limits. A failure at
 * any step yields no record rather than part of one.
 */
#include "cardfiles/run_record.h"

#include <algorithm>
#include <random>
#include <unordered_map>

#include "cardfiles/card_paths.h"

namespace tilewright {
namespace {

// "ORUN", the format's version, the body's length, the body and its FNV-1a hash, big-endian.
// Version 2 adds the files held and placed, by their bytes; version 1 is read without them. Version 3
// adds when the write began and the map it wrote.
constexpr char kMagic[4] = {'O', 'R', 'U', 'N'};
constexpr std::uint16_t kFirstVersion = 1;
constexpr std::uint16_t kSecondVersion = 2;
constexpr std::uint16_t kVersion = 3;
constexpr std::size_t kMaxMapName = 64;  // the vendor record's field
// Magic, version and body length. With the hash after the body, the smallest input worth examining
// is 18 bytes.
constexpr std::size_t kHeaderBytes = 4 + 2 + 4;
constexpr std::size_t kHashBytes = 8;
constexpr std::size_t kTileBytes = 1 + 4 + 4;
constexpr std::size_t kMaxName = 64;
constexpr std::int32_t kMaxTileNumber = 999999;  // six decimal digits in the tile's path
// The least a named file can take: the path's length byte, the size, the digest and the change
// time, 49 bytes with an empty path.
constexpr std::size_t kNamedFileBytes = 1 + 8 + 32 + 8;

// The start value and the multiplier belong to 64-bit FNV-1a; with others, records already written
// would no longer decode. The product is meant to wrap modulo 2^64.
std::uint64_t Fnv1a(const std::uint8_t* data, std::size_t size) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  return hash;
}

// A name the program gives a folder or a map file: no path in it, nothing a file system reads
// otherwise.
bool PlainName(const std::string& name, std::size_t longest) {
  // Refusing a leading dot rules out "." and ".." too, so no name can step to another folder.
  if (name.empty() || name.size() > longest || name.front() == '.') return false;
  for (const char c : name) {
    // Where char is signed, a byte of 0x80 or more is negative and would fall below 0x20 without
    // the cast; with it, such bytes pass.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' ||
        c == '<' || c == '>' || c == '|')
      return false;
  }
  return true;
}

// A path below the card's root as the program names its files: plain names between single
// backslashes, nothing that leads elsewhere.
bool PlainPath(const std::string& path) {
  // An empty piece fails PlainName, so a leading, trailing or doubled backslash fails the whole
  // path. "A\B" is checked as "A", then as "B" from position 2, where no further backslash is
  // found and the path passes.
  if (path.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('\\', start);
    if (!PlainName(path.substr(start, end == std::string::npos ? std::string::npos : end - start), kMaxName))
      return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// The kinds written per name. The decoder demands a plain name for these and an empty one for the
// others.
bool NamedKind(RunRecord::File::Kind kind) {
  return kind == RunRecord::File::Kind::kLayerStyles || kind == RunRecord::File::Kind::kPalette ||
         kind == RunRecord::File::Kind::kIcons;
}

class Writer {
 public:
  void U8(unsigned v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
  // High byte first: U16(0x0102) appends 01, then 02. The wider writes are built on this one and
  // keep the order.
  void U16(unsigned v) {
    U8(v >> 8);
    U8(v);
  }
  void U32(std::uint32_t v) {
    U16(v >> 16);
    U16(v & 0xFFFF);
  }
  void U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v >> 32));
    U32(static_cast<std::uint32_t>(v));
  }
  // The length goes out as one byte, so a text must not exceed 255 bytes if the reader is to find
  // its end.
  void Text(const std::string& text) {
    U8(static_cast<unsigned>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  std::vector<std::uint8_t> bytes;
};

// Failure is sticky: a read past the end gives 0 and sets the flag, so a caller can read several
// fields and ask Failed() once before trusting them. at_ moves only after Has() agrees and so
// never passes size_, which keeps the subtractions below from wrapping.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Has(std::size_t n) const { return size_ - at_ >= n; }
  std::size_t Left() const { return size_ - at_; }
  std::uint8_t U8() { return Has(1) ? data_[at_++] : (failed_ = true, 0); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(U8() << 8 | U8()); }
  std::uint32_t U32() { return std::uint32_t{U16()} << 16 | U16(); }
  std::uint64_t U64() { return std::uint64_t{U32()} << 32 | U32(); }
  std::string Text() {
    const std::size_t n = U8();
    if (!Has(n)) {
      failed_ = true;
      return {};
    }
    std::string text(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return text;
  }
  bool Failed() const { return failed_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

void PutTiles(Writer& out, const std::vector<RunRecord::Tile>& tiles) {
  out.U32(static_cast<std::uint32_t>(tiles.size()));
  for (const RunRecord::Tile& tile : tiles) {
    out.U8(static_cast<unsigned>(tile.level));
    out.U32(static_cast<std::uint32_t>(tile.x));
    out.U32(static_cast<std::uint32_t>(tile.y));
  }
}

bool GetTiles(Reader& in, std::vector<RunRecord::Tile>& tiles) {
  const std::uint32_t count = in.U32();
  // Dividing the bytes left avoids an overflow that multiplying the count could cause. With 20
  // bytes left, at most 2 tiles of 9 bytes are accepted, so a damaged count cannot make reserve
  // ask for a huge block.
  if (in.Failed() || count > in.Left() / kTileBytes) return false;
  tiles.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    RunRecord::Tile tile;
    tile.level = in.U8();
    tile.x = static_cast<std::int32_t>(in.U32());
    tile.y = static_cast<std::int32_t>(in.U32());
    // The coordinates were stored as unsigned, so a value with its top bit set comes back negative
    // and is refused here.
    if (tile.level >= kTileLevels || tile.x < 0 || tile.x > kMaxTileNumber || tile.y < 0 ||
        tile.y > kMaxTileNumber)
      return false;
    tiles.push_back(tile);
  }
  return !in.Failed();
}

void PutNamedFiles(Writer& out, const std::vector<RunRecord::NamedFile>& files) {
  out.U32(static_cast<std::uint32_t>(files.size()));
  for (const RunRecord::NamedFile& file : files) {
    out.Text(file.path);
    out.U64(file.identity.size);
    out.bytes.insert(out.bytes.end(), file.identity.digest.begin(), file.identity.digest.end());
    out.U64(static_cast<std::uint64_t>(file.identity.modifiedNs));
  }
}

bool GetNamedFiles(Reader& in, std::vector<RunRecord::NamedFile>& files) {
  const std::uint32_t count = in.U32();
  // Bounds the reserve only; real entries are longer because their paths are not empty, and a list
  // that runs out is caught inside the loop.
  if (in.Failed() || count > in.Left() / kNamedFileBytes) return false;
  files.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    RunRecord::NamedFile file;
    file.path = in.Text();
    file.identity.size = in.U64();
    for (std::uint8_t& byte : file.identity.digest) byte = in.U8();
    file.identity.modifiedNs = static_cast<std::int64_t>(in.U64());
    if (in.Failed() || !PlainPath(file.path)) return false;
    files.push_back(std::move(file));
  }
  return true;
}

}  // namespace

// Returns the first match as a pointer into `files`, so it must not be used after that vector has
// grown or gone.
const RunRecord::Identity* RunRecord::Find(const std::vector<NamedFile>& files, const std::string& path) {
  for (const NamedFile& file : files)
    if (file.path == path) return &file.identity;
  return nullptr;
}

void RunRecord::Note(std::vector<NamedFile>& files, std::vector<NamedFile> more) {
  // By path: a write notes thousands of files, a batch at a time.
  std::unordered_map<std::string, std::size_t> at;
  at.reserve(files.size() + more.size());
  for (std::size_t i = 0; i < files.size(); ++i) at.emplace(files[i].path, i);
  for (NamedFile& file : more) {
    // files.size() is the index the entry will have if it is pushed, so a path that occurs twice
    // in `more` is added once and then updated. The map keeps its own copy of the path, which lets
    // the file be moved afterwards.
    const auto [earlier, fresh] = at.try_emplace(file.path, files.size());
    if (fresh)
      files.push_back(std::move(file));
    else
      files[earlier->second].identity = file.identity;
  }
}

// A file that is gone or was never recorded matches nothing.
bool SameFile(const std::optional<RunRecord::Identity>& now, const RunRecord::Identity* recorded) {
  return now && recorded && *now == *recorded;
}

std::vector<std::uint8_t> EncodeRunRecord(const RunRecord& record) {
  Writer body;
  body.U64(record.run);
  body.Text(record.directory);
  // Bit 0 is mapLeaves and bit 1 vendorRecordAdded, so both together give 3; the decoder refuses a
  // byte with other bits set.
  body.U8((record.mapLeaves ? 1u : 0u) | (record.vendorRecordAdded ? 2u : 0u));
  PutTiles(body, record.added);
  PutTiles(body, record.givenBack);
  body.U32(static_cast<std::uint32_t>(record.files.size()));
  for (const RunRecord::File& file : record.files) {
    body.U8(static_cast<unsigned>(file.kind));
    body.U8(file.added ? 1 : 0);
    body.Text(file.name);
  }
  PutNamedFiles(body, record.held);
  PutNamedFiles(body, record.placed);
  body.U64(static_cast<std::uint64_t>(record.startedAt));
  // Cut to the limit the decoder enforces; a longer name would make it refuse the whole record.
  body.Text(record.mapName.substr(0, kMaxMapName));
  Writer out;
  out.bytes.assign(kMagic, kMagic + 4);
  out.U16(kVersion);
  out.U32(static_cast<std::uint32_t>(body.bytes.size()));
  out.bytes.insert(out.bytes.end(), body.bytes.begin(), body.bytes.end());
  out.U64(Fnv1a(body.bytes.data(), body.bytes.size()));
  return out.bytes;
}

std::optional<RunRecord> DecodeRunRecord(const std::vector<std::uint8_t>& bytes) {
  // The size test comes first: the magic comparison reads 4 bytes and the length check below
  // subtracts 18 from the size.
  if (bytes.size() < kHeaderBytes + kHashBytes || !std::equal(kMagic, kMagic + 4, bytes.begin()))
    return std::nullopt;
  Reader header(bytes.data() + 4, kHeaderBytes - 4);
  const std::uint16_t version = header.U16();
  const std::uint32_t length = header.U32();
  // The stated length must account for the input exactly: 118 bytes need a body of 100. After
  // this, the body and the hash behind it are known to lie inside the buffer.
  if ((version != kVersion && version != kSecondVersion && version != kFirstVersion) ||
      length != bytes.size() - kHeaderBytes - kHashBytes)
    return std::nullopt;
  const std::uint8_t* body = bytes.data() + kHeaderBytes;
  Reader hash(body + length, kHashBytes);
  if (hash.U64() != Fnv1a(body, length)) return std::nullopt;

  Reader in(body, length);
  RunRecord record;
  record.run = in.U64();
  record.directory = in.Text();
  const std::uint8_t flags = in.U8();
  if (in.Failed() || !PlainName(record.directory, 8) || (flags & ~3u) != 0) return std::nullopt;
  record.mapLeaves = (flags & 1) != 0;
  record.vendorRecordAdded = (flags & 2) != 0;
  if (!GetTiles(in, record.added) || !GetTiles(in, record.givenBack)) return std::nullopt;
  const std::uint32_t files = in.U32();
  // An entry takes at least 3 bytes: the kind, the added flag and the length byte of an empty
  // name.
  if (in.Failed() || files > in.Left() / 3) return std::nullopt;
  for (std::uint32_t i = 0; i < files; ++i) {
    RunRecord::File file;
    const std::uint8_t kind = in.U8();
    const std::uint8_t added = in.U8();
    file.name = in.Text();
    // The kind is range-checked before the cast below, so the enum never holds a value without a
    // name.
    if (in.Failed() || kind < 1 || kind > 5 || added > 1) return std::nullopt;
    file.kind = static_cast<RunRecord::File::Kind>(kind);
    file.added = added == 1;
    if (NamedKind(file.kind) ? !PlainName(file.name, kMaxName) : !file.name.empty()) return std::nullopt;
    record.files.push_back(std::move(file));
  }
  if (version != kFirstVersion && (!GetNamedFiles(in, record.held) || !GetNamedFiles(in, record.placed)))
    return std::nullopt;
  if (version == kVersion) {
    record.startedAt = static_cast<std::int64_t>(in.U64());
    record.mapName = in.Text();
    if (in.Failed() || record.mapName.size() > kMaxMapName) return std::nullopt;
  }
  // Bytes left over mean the body is not laid out as its version says, even when the hash agrees.
  if (in.Left() != 0) return std::nullopt;
  return record;
}

std::uint64_t NewRunNumber() {
  std::random_device device;
  return std::uint64_t{device()} << 32 | device();
}

}  // namespace tilewright
