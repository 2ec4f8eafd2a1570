/*
 * Keeps each text in one heap block, a counted header followed directly by the bytes and a NUL,
 * and shares that block between copies. The editing methods align their positions to whole
 * characters and then go through Splice, which asks MakeWritable for an unshared block before it
 * touches a byte. Empty strings use one static block that must never be written, counted or freed,
 * so the code tests for it before each of these. Alignment and searches walk from the start of the
 * text or from an aligned position, because a code page 932 byte alone does not tell whether it
 * begins a character.
 */
#include "support/shared_string.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/text.h"

namespace tilewright {

struct SharedString::Block {
  std::atomic<int> refCount;
  int length;
  int capacity;
  // The text begins right behind the header, so a block must be allocated with room for both.
  char* text() noexcept { return reinterpret_cast<char*>(this + 1); }
};

namespace {

using Block = SharedString::Block;

// Every empty string points here; the block is never counted or freed.
struct EmptyBlock {
  Block block{{0}, 0, 0};
  char nul[4] = {};
};
// For the empty block, text() must land exactly on the nul member.
static_assert(sizeof(Block) == 12, "the text must follow the header without padding");
EmptyBlock emptyBlock;

Block* empty() noexcept { return &emptyBlock.block; }

Block* allocate(int capacity) {
  if (capacity < 0 || capacity > std::numeric_limits<int>::max() - 64) throw std::bad_alloc();
  // Room for the NUL plus a little slack, as the blocks have always had.
  void* raw = ::operator new(sizeof(Block) + static_cast<std::size_t>(capacity) + 16);
  // The count starts at 1 for the string that takes the block, so the caller must not retain it
  // again.
  Block* block = new (raw) Block{{1}, 0, capacity};
  block->text()[0] = '\0';
  return block;
}

void retain(Block* block) noexcept {
  if (block != empty()) block->refCount.fetch_add(1, std::memory_order_relaxed);
}

void release(Block* block) noexcept {
  if (block == empty()) return;
  // The thread that drops the last reference must see the other threads' earlier use of the block
  // as finished before it frees it, hence acquire and release ordering.
  if (block->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block->~Block();
    ::operator delete(block);
  }
}

Block* makeBlock(const char* text, int length) {
  // This also covers null text, which arrives here with length 0.
  if (length <= 0) return empty();
  Block* block = allocate(length);
  std::memcpy(block->text(), text, static_cast<std::size_t>(length));
  block->text()[length] = '\0';
  block->length = length;
  return block;
}

int lengthUpToNul(const char* begin, const char* end) {
  if (!begin || end <= begin) return 0;
  const void* nul = std::memchr(begin, 0, static_cast<std::size_t>(end - begin));
  const char* stop = nul ? static_cast<const char*>(nul) : end;
  return static_cast<int>(stop - begin);
}

int safeLength(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

}  // namespace

SharedString::SharedString() noexcept : block_(empty()) {}
SharedString::SharedString(const char* text) : block_(makeBlock(text, safeLength(text))) {}
SharedString::SharedString(const char* begin, const char* end)
    : block_(makeBlock(begin, lengthUpToNul(begin, end))) {}
SharedString::SharedString(std::string_view text)
    : block_(makeBlock(text.data(), lengthUpToNul(text.data(), text.data() + text.size()))) {}
SharedString::SharedString(const SharedString& other) noexcept : block_(other.block_) { retain(block_); }
SharedString::SharedString(SharedString&& other) noexcept : block_(other.block_) { other.block_ = empty(); }
SharedString::~SharedString() { release(block_); }

SharedString& SharedString::operator=(const SharedString& other) noexcept {
  // Retaining before releasing keeps the block alive when a string is assigned to itself.
  retain(other.block_);
  release(block_);
  block_ = other.block_;
  return *this;
}

SharedString& SharedString::operator=(SharedString&& other) noexcept {
  if (this != &other) {
    release(block_);
    block_ = other.block_;
    other.block_ = empty();
  }
  return *this;
}

SharedString& SharedString::operator=(const char* text) {
  // The new block is made first, so the text may point into this string's own block, and a failed
  // allocation leaves the string unchanged.
  Block* block = makeBlock(text, safeLength(text));
  release(block_);
  block_ = block;
  return *this;
}

int SharedString::Length() const noexcept { return block_->length; }
const char* SharedString::Text() const noexcept { return block_->text(); }
int SharedString::UseCount() const noexcept {
  return block_ == empty() ? 0 : block_->refCount.load(std::memory_order_relaxed);
}

// Expects the first byte of a character; from a second byte the measured length would be
// meaningless. At or past the end it gives the length, which ends the callers' loops.
int SharedString::CharEnd(int pos) const noexcept {
  const int length = Length();
  if (pos >= length) return length;
  const char* text = Text();
  return pos + static_cast<int>(platform::cp932CharLength({text, static_cast<std::size_t>(length)},
                                                          static_cast<std::size_t>(pos)));
}

// Steps through whole characters and stops before the one that would pass the position. With a
// double-byte character at 0, position 1 gives 0 here and 2 from AlignEnd. A negative position, or
// one past the end, means the end.
int SharedString::AlignStart(int pos) const noexcept {
  const int length = Length();
  if (pos < 0 || pos > length) pos = length;
  int at = 0;
  while (at < pos) {
    const int next = CharEnd(at);
    if (next > pos) return at;
    at = next;
  }
  return at;
}

int SharedString::AlignEnd(int pos) const noexcept {
  const int length = Length();
  if (pos < 0 || pos > length) pos = length;
  int at = 0;
  while (at < pos) at = CharEnd(at);
  return at;
}

bool SharedString::CharInSet(int pos, int end, const char* set) const noexcept {
  if (!set) return false;
  const char* text = Text() + pos;
  const int charLength = end - pos;
  const std::string_view characters(set);
  for (std::size_t i = 0; i < characters.size();) {
    const int setLength = static_cast<int>(platform::cp932CharLength(characters, i));
    // Comparing whole characters keeps a set holding the full-width blank, bytes 0x81 0x40, from
    // matching a plain '@', which is 0x40.
    if (setLength == charLength && std::memcmp(set + i, text, static_cast<std::size_t>(charLength)) == 0) {
      return true;
    }
    i += setLength;
  }
  return false;
}

char* SharedString::MakeWritable(int length) {
  const bool shared = block_ != empty() && block_->refCount.load(std::memory_order_acquire) > 1;
  if (block_ == empty() || shared || block_->capacity < length) {
    const int needed = std::max(length, Length());
    // Growth doubles the needed size to leave room for later appends: a 5-byte block asked for 8
    // bytes becomes 16. A shared block that is large enough is copied at its present capacity.
    const int capacity = needed > block_->capacity ? 2 * needed : block_->capacity;
    Block* fresh = allocate(std::max(capacity, 1));
    std::memcpy(fresh->text(), Text(), static_cast<std::size_t>(Length()) + 1);
    fresh->length = Length();
    // Released only after the copy, since Text() and Length() still read the old block up to here.
    release(block_);
    block_ = fresh;
  }
  return block_->text();
}

// A length other than 0 needs an unshared block with room for it, as MakeWritable or GetBuffer
// gives; the NUL is written straight into it. Length 0 drops the block and returns to the static
// empty one.
void SharedString::SetLength(int length) noexcept {
  if (length == 0) {
    release(block_);
    block_ = empty();
    return;
  }
  block_->length = length;
  block_->text()[length] = '\0';
}

// Replaces the bytes from `from` up to `to` by `length` bytes of text. Callers pass aligned
// positions with from <= to <= Length(); nothing is checked here.
SharedString& SharedString::Splice(int from, int to, const char* text, int length) {
  const int oldLength = Length();
  const int newLength = oldLength - (to - from) + length;
  if (newLength == oldLength && length == 0) return *this;
  if (newLength == 0) {
    SetLength(0);
    return *this;
  }
  // The inserted text may live inside this very block; keep a copy before moving bytes.
  std::string copy(text ? text : "", static_cast<std::size_t>(length));
  char* buffer = MakeWritable(newLength);
  // The tail moves before the new text is written, or a longer insertion would overwrite it.
  // Putting "XYZ" over positions 1 to 3 of "abcdef" moves "def" from 3 to 4 and gives "aXYZdef".
  std::memmove(buffer + from + length, buffer + to, static_cast<std::size_t>(oldLength - to));
  std::memcpy(buffer + from, copy.data(), static_cast<std::size_t>(length));
  SetLength(newLength);
  return *this;
}

SharedString& SharedString::Append(const char* text) {
  return Splice(Length(), Length(), text, safeLength(text));
}

SharedString& SharedString::Append(const SharedString& other) {
  // An empty string just shares the other's block instead of copying its text.
  if (IsEmpty()) return *this = other;
  return Splice(Length(), Length(), other.Text(), other.Length());
}

SharedString& SharedString::Insert(int pos, const char* text) {
  // A position inside a double-byte character inserts before that character, and -1 appends.
  const int at = AlignStart(pos);
  return Splice(at, at, text, safeLength(text));
}

SharedString& SharedString::Insert(int pos, const char* begin, const char* end) {
  const int at = AlignStart(pos);
  return Splice(at, at, begin, lengthUpToNul(begin, end));
}

SharedString& SharedString::Insert(int pos, const SharedString& other) {
  const int at = AlignStart(pos);
  return Splice(at, at, other.Text(), other.Length());
}

SharedString& SharedString::Erase(int from, int to) {
  const int start = AlignStart(from);
  const int end = AlignEnd(to);
  if (end <= start) return *this;
  return Splice(start, end, nullptr, 0);
}

SharedString SharedString::Substring(int from, int to) const {
  const int start = AlignStart(from);
  const int end = AlignEnd(to);
  if (end <= start) return SharedString();
  // The whole text is returned as a shared copy, without a new block.
  if (start == 0 && end == Length()) return *this;
  return SharedString(makeBlock(Text() + start, end - start));
}

int SharedString::FindChar(char c, int from, int to) const {
  if (c == '\0') return -1;
  const int end = AlignEnd(to);
  for (int at = AlignStart(from); at < end; at = CharEnd(at)) {
    // The length test keeps a c equal to the first byte of a double-byte character from matching
    // it.
    if (CharEnd(at) == at + 1 && Text()[at] == c) return at;
  }
  return -1;
}

int SharedString::FindLastChar(char c, int from, int to) const {
  if (c == '\0') return -1;
  int found = -1;
  const int end = AlignEnd(to);
  // Runs forward and remembers the last hit, since characters cannot be told apart reliably when
  // walking backwards. FindLastNotOf and FindLast do the same.
  for (int at = AlignStart(from); at < end; at = CharEnd(at)) {
    if (CharEnd(at) == at + 1 && Text()[at] == c) found = at;
  }
  return found;
}

int SharedString::FindAnyOf(const char* set, int from) const {
  for (int at = AlignStart(from); at < Length(); at = CharEnd(at)) {
    if (CharInSet(at, CharEnd(at), set)) return at;
  }
  return -1;
}

int SharedString::FindNotOf(const char* set, int from) const {
  for (int at = AlignStart(from); at < Length(); at = CharEnd(at)) {
    if (!CharInSet(at, CharEnd(at), set)) return at;
  }
  return -1;
}

int SharedString::FindLastNotOf(const char* set) const {
  int found = -1;
  for (int at = 0; at < Length(); at = CharEnd(at)) {
    if (!CharInSet(at, CharEnd(at), set)) found = at;
  }
  return found;
}

int SharedString::Find(const char* text, int from) const {
  const int needle = safeLength(text);
  if (needle == 0) return -1;
  // Tries only the starts of characters, so a match cannot begin at the second byte of one.
  for (int at = AlignStart(from); at + needle <= Length(); at = CharEnd(at)) {
    if (std::memcmp(Text() + at, text, static_cast<std::size_t>(needle)) == 0) return at;
  }
  return -1;
}

int SharedString::FindLast(const char* text) const {
  const int needle = safeLength(text);
  if (needle == 0) return -1;
  int found = -1;
  for (int at = 0; at + needle <= Length(); at = CharEnd(at)) {
    if (std::memcmp(Text() + at, text, static_cast<std::size_t>(needle)) == 0) found = at;
  }
  return found;
}

int SharedString::NextPosition(int pos) const { return CharEnd(AlignStart(pos)); }

SharedString& SharedString::TrimLeft(const char* set) {
  const int first = FindNotOf(set);
  // A negative result means that no character lies outside the set, so the whole text goes.
  return first < 0 ? Erase(0) : Erase(0, first);
}

SharedString& SharedString::TrimRight(const char* set) {
  const int last = FindLastNotOf(set);
  return last < 0 ? Erase(0) : Erase(CharEnd(last));
}

SharedString& SharedString::Trim(const char* set) { return TrimRight(set).TrimLeft(set); }

SharedString& SharedString::Replace(int from, int to, const char* text) {
  const int start = AlignStart(from);
  // An end before the start removes nothing, and the call becomes a plain insertion at the start.
  const int end = std::max(start, AlignEnd(to));
  return Splice(start, end, text, safeLength(text));
}

int SharedString::ReplaceAll(const char* what, const char* with, int from) {
  const int whatLength = safeLength(what);
  const int withLength = safeLength(with);
  if (whatLength == 0) return 0;
  int count = 0;
  // The search resumes behind the inserted text, so a replacement that contains `what` is not
  // replaced again: "a" by "aa" turns "aba" into "aabaa" and counts 2.
  for (int at = Find(what, from); at >= 0; at = Find(what, at + withLength)) {
    Splice(at, at + whatLength, with, withLength);
    ++count;
  }
  return count;
}

SharedString SharedString::First() const { return Substring(0, CharEnd(0)); }

SharedString SharedString::Last() const {
  // The last byte may be the second half of a character; aligning moves back to its first.
  const int last = AlignStart(Length() - 1);
  return IsEmpty() ? SharedString() : Substring(last);
}

SharedString& SharedString::DropFirst() { return Erase(0, CharEnd(0)); }

SharedString& SharedString::DropLast() {
  if (IsEmpty()) return *this;
  return Erase(AlignStart(Length() - 1));
}

int SharedString::Compare(const SharedString& other) const noexcept {
  // Orders by byte value up to the NUL, not by any language's collation.
  return std::strcmp(Text(), other.Text());
}
int SharedString::Compare(const char* text) const noexcept { return std::strcmp(Text(), text ? text : ""); }

// The fresh block has length 0, so the string counts as empty until ReleaseBuffer measures what
// the caller wrote.
char* SharedString::GetBuffer(int capacity) {
  Block* fresh = allocate(std::max(capacity, 0));
  release(block_);
  block_ = fresh;
  return block_->text();
}

void SharedString::ReleaseBuffer() {
  if (block_ == empty()) return;
  // A NUL at the full capacity bounds the strlen below even when the caller filled the buffer
  // without ending it.
  block_->text()[block_->capacity] = '\0';
  SetLength(static_cast<int>(std::strlen(block_->text())));
}

SharedString operator+(const SharedString& a, const char* b) {
  // The copy shares a's block at first; Append gives it its own before writing, so a stays as it
  // was.
  SharedString result(a);
  result.Append(b);
  return result;
}

SharedString operator+(const char* a, const SharedString& b) {
  SharedString result(a);
  result.Append(b);
  return result;
}

SharedString operator+(const SharedString& a, const SharedString& b) {
  SharedString result(a);
  result.Append(b);
  return result;
}

int DecimalValue(const SharedString& text) {
  SharedString trimmed(text);
  trimmed.Trim(kBlanks);
  constexpr int kMax = std::numeric_limits<int>::max();
  int value = 0;
  for (const char* p = trimmed.Text(); *p >= '0' && *p <= '9'; ++p) {
    const int digit = *p - '0';
    // Tests before multiplying, so the int cannot overflow. At 214748364 a digit 7 still fits and
    // gives 2147483647, while a digit 8 returns the maximum.
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

SharedString SplitAtFirst(SharedString& text, const char* delimiters) {
  const int at = text.FindAnyOf(delimiters);
  if (at < 0) {
    SharedString part = std::move(text);
    text = SharedString();
    return part;
  }
  SharedString part = text.Substring(0, at);
  // Skips the whole delimiter, which may be two bytes long. "a,b" gives "a" and leaves "b"; ",b"
  // gives an empty part.
  text = text.Substring(text.NextPosition(at));
  return part;
}

}  // namespace tilewright
