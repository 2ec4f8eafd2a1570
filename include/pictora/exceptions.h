#pragma once
// The two exceptions of the map drawing library. Both are thrown by value and carry one code and
// nothing else. Each code of PictoraException is a single bit, so that the drawing thread can OR
// the codes it catches into the word it reports to the window's owner.

#include <cstdint>

#include "pictora/pictora_export.h"

class PICTORA_EXPORT PictoraException {
 public:
  enum ExceptionCode : std::uint32_t {
    // The open map's format version is not 2.0, 2.1 or 2.2.
    UnknownFormatVersion = 0x2,
    // A requested scale was larger than the largest scale level and was set to that level.
    ScaleAboveLargestLevel = 0x4,
    // A requested scale was below 0.5 metres per pixel and was set to 0.5.
    ScaleBelowMinimum = 0x8,
    NoMemory = 0x10,
    // A region, brush, pen or font could not be created.
    GdiObjectNotCreated = 0x20,
    // The window could not be brought back inside the map's coverage.
    OutsideCoverage = 0x200,
    // The scale level chosen for the working scale has view set 4.
    ViewSet4Level = 0x800,
    // A move request names neither move mode.
    NoMoveMode = 0x1000,
    // The drawing thread of a new map window could not be created.
    ThreadNotCreated = 0x4000,
    // No finished picture is available to lend.
    NoSurface = 0x8000,
    // A drawing object could not be deleted when the engine was destroyed.
    GdiObjectNotDeleted = 0x10000,
  };

  explicit PictoraException(ExceptionCode code) noexcept : code(code) {}
  PictoraException(const PictoraException&) noexcept = default;
  PictoraException& operator=(const PictoraException&) noexcept = default;

  ExceptionCode code;
};

class PICTORA_EXPORT MapObjectException {
 public:
  enum ExceptionCode : std::uint32_t {
    // The overlay object manager is used outside its initialise and terminate operations.
    NotInitialized = 1,
  };

  explicit MapObjectException(ExceptionCode code) noexcept : code(code) {}
  MapObjectException(const MapObjectException&) noexcept = default;
  MapObjectException& operator=(const MapObjectException&) noexcept = default;

  ExceptionCode code;
};
