/*
 * Keeps a list searched from the front, so the order of adding decides which entry answers. An
 * entry with key 99 hides later entries of its code, while one with another key leaves room for a
 * later 99 entry.
 */
#include "icons/symbol_icon_table.h"

#include <algorithm>

namespace tilewright {

const SymbolIconTable::Entry* SymbolIconTable::Find(std::int16_t code, std::int16_t key) const {
  for (const Entry& entry : entries_) {
    // The wildcard works one way: a search for key 99 finds only entries stored with 99.
    if (entry.code == code && (entry.key == key || entry.key == kAnyKey)) return &entry;
  }
  return nullptr;
}

std::uint16_t SymbolIconTable::Lookup(std::int16_t code, std::int16_t key) {
  if (const Entry* entry = Find(code, key)) return static_cast<std::uint16_t>(entry->icon);
  const Entry miss{code, key, static_cast<std::int16_t>(kNoIcon)};
  if (std::find(misses_.begin(), misses_.end(), miss) == misses_.end()) misses_.push_back(miss);
  return kNoIcon;
}

void SymbolIconTable::Add(std::int16_t code, std::int16_t key, std::int16_t icon) {
  if (Find(code, key)) return;
  entries_.push_back(Entry{code, key, icon});
}

void SymbolIconTable::Clear() {
  entries_.clear();
  misses_.clear();
}

}  // namespace tilewright
