#pragma once
// The exception of every search on the disc's own indexes and of the card search-data writer: a
// code and a constant text naming the step that failed.

#include <cstdint>

#include "search/search_export.h"

class SEARCH_EXPORT TerravaSrchException {
 public:
  TerravaSrchException(std::uint32_t code, const char* where) : code(code), where(where) {}
  TerravaSrchException(const TerravaSrchException&) = default;
  TerravaSrchException& operator=(const TerravaSrchException&) = default;

  std::uint32_t code;
  const char* where;  // not owned; may be null
};
