#pragma once
// Reference-counted, copy-on-write string of code page 932 text. Copies share one block; a
// change first gives the string a block of its own. Positions are byte offsets, -1 is the end;
// a start position inside a double-byte character moves back to its first byte, an end position
// forward past it, so no operation ever splits a character.

#include <string>
#include <string_view>

namespace tilewright {

class SharedString {
 public:
  static constexpr int kEnd = -1;

  SharedString() noexcept;
  SharedString(const char* text);                    // null gives the empty string
  SharedString(const char* begin, const char* end);  // cut at the first NUL of the range
  explicit SharedString(std::string_view text);      // cut at the first NUL
  SharedString(const SharedString& other) noexcept;
  SharedString(SharedString&& other) noexcept;
  ~SharedString();

  SharedString& operator=(const SharedString& other) noexcept;
  SharedString& operator=(SharedString&& other) noexcept;
  SharedString& operator=(const char* text);

  int Length() const noexcept;
  bool IsEmpty() const noexcept { return Length() == 0; }
  const char* Text() const noexcept;
  std::string_view View() const noexcept { return {Text(), static_cast<std::size_t>(Length())}; }

  SharedString& Append(const char* text);
  SharedString& Append(const SharedString& other);
  SharedString& operator+=(const char* text) { return Append(text); }
  SharedString& operator+=(const SharedString& other) { return Append(other); }

  SharedString& Insert(int pos, const char* text);
  SharedString& Insert(int pos, const char* begin, const char* end);
  SharedString& Insert(int pos, const SharedString& other);
  SharedString& Erase(int from, int to = kEnd);
  SharedString Substring(int from, int to = kEnd) const;

  // Single-byte character between two positions; -1 when absent and for NUL.
  int FindChar(char c, int from = 0, int to = kEnd) const;
  int FindLastChar(char c, int from = 0, int to = kEnd) const;
  // Sets may hold double-byte characters, which match only as whole characters.
  int FindAnyOf(const char* set, int from = 0) const;
  int FindNotOf(const char* set, int from = 0) const;
  int FindLastNotOf(const char* set) const;
  int Find(const char* text, int from = 0) const;
  int FindLast(const char* text) const;
  // The position after the character that begins at (or contains) pos.
  int NextPosition(int pos) const;

  SharedString& TrimLeft(const char* set);
  SharedString& TrimRight(const char* set);
  SharedString& Trim(const char* set);

  SharedString& Replace(int from, int to, const char* text);
  // Replaces every occurrence of `what` from `from` on; gives the number replaced.
  int ReplaceAll(const char* what, const char* with, int from = 0);

  SharedString First() const;
  SharedString Last() const;
  SharedString& DropFirst();
  SharedString& DropLast();

  int Compare(const SharedString& other) const noexcept;
  int Compare(const char* text) const noexcept;

  // A fresh writable block of at least `capacity` bytes plus the NUL (the old text is dropped);
  // ReleaseBuffer then takes the length from the text's NUL.
  char* GetBuffer(int capacity);
  void ReleaseBuffer();

  // Sharing, for callers that must know whether a copy was made.
  bool SharesBlockWith(const SharedString& other) const noexcept { return block_ == other.block_; }
  int UseCount() const noexcept;  // 0 for the shared empty string

  struct Block;

 private:
  explicit SharedString(Block* block) noexcept : block_(block) {}
  int CharEnd(int pos) const noexcept;
  int AlignStart(int pos) const noexcept;
  int AlignEnd(int pos) const noexcept;
  bool CharInSet(int pos, int end, const char* set) const noexcept;
  // Gives the string a block of its own with room for `length` bytes, keeping its text.
  char* MakeWritable(int length);
  void SetLength(int length) noexcept;
  SharedString& Splice(int from, int to, const char* text, int length);

  Block* block_;

  friend SharedString operator+(const SharedString& a, const char* b);
  friend SharedString operator+(const char* a, const SharedString& b);
  friend SharedString operator+(const SharedString& a, const SharedString& b);
};

SharedString operator+(const SharedString& a, const char* b);
SharedString operator+(const char* a, const SharedString& b);
SharedString operator+(const SharedString& a, const SharedString& b);

inline bool operator==(const SharedString& a, const SharedString& b) { return a.Compare(b) == 0; }
inline bool operator==(const SharedString& a, const char* b) { return a.Compare(b) == 0; }

// Leading decimal digits after trimming blanks, full-width blanks and tabs; 0 without digits.
// No sign. A value too large for int is detected and gives INT_MAX rather than a wrapped or
// negative number (a date field like "99999999999" must not turn into a small year).
int DecimalValue(const SharedString& text);

// Gives the part before the first delimiter and leaves the part after it in `text`; without a
// delimiter the whole text is the part and `text` becomes empty.
SharedString SplitAtFirst(SharedString& text, const char* delimiters);

// Blank, full-width (ideographic) blank and tab, as trim sets use them.
inline constexpr const char* kBlanks = " \x81\x40\t";

}  // namespace tilewright
