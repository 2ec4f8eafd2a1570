#pragma once
// Which icon code the tiles carry for a disc symbol drawn with a colour key. Key 99 marks a
// composite symbol and matches every key.

#include <cstdint>
#include <vector>

namespace tilewright {

class SymbolIconTable {
 public:
  static constexpr std::int16_t kAnyKey = 99;
  static constexpr std::uint16_t kNoIcon = 0xFFFF;

  struct Entry {
    std::int16_t code = 0;
    std::int16_t key = 0;
    std::int16_t icon = 0;
    bool operator==(const Entry&) const = default;
  };

  // The icon code of the first entry of that code whose key is `key` or 99; kNoIcon when there
  // is none, and the pair is then kept (once) among the misses.
  std::uint16_t Lookup(std::int16_t code, std::int16_t key);
  // Does nothing when a lookup would already find an entry.
  void Add(std::int16_t code, std::int16_t key, std::int16_t icon);
  void Clear();

  const std::vector<Entry>& Entries() const { return entries_; }
  const std::vector<Entry>& Misses() const { return misses_; }

 private:
  const Entry* Find(std::int16_t code, std::int16_t key) const;

  std::vector<Entry> entries_;
  std::vector<Entry> misses_;
};

}  // namespace tilewright
