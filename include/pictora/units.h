#pragma once
// Angles and distances of the drawing library. Map coordinates are binary angles (2^32 units =
// 360 degrees); distances in metres are taken on the Bessel ellipsoid's equator. pi is the
// library's own 3.1415926535898: its half is the tilt of a view that looks straight down, and
// the tilt test compares bit patterns, so callers use these constants rather than another pi.

namespace pictora {

inline constexpr double kPi = 3.1415926535898;
inline constexpr double kTwoPi = 6.2831853071796;
inline constexpr double kHalfPi = kPi / 2;
inline constexpr double kQuarterPi = kPi / 4;

inline constexpr double kUnitsPerCircle = 4294967296.0;
inline constexpr double kBesselRadius = 6377397.155;

inline constexpr double kDegreesPerUnit = 360.0 / kUnitsPerCircle;
inline constexpr double kUnitsPerDegree = kUnitsPerCircle / 360.0;
inline constexpr double kRadiansPerUnit = kTwoPi / kUnitsPerCircle;
inline constexpr double kUnitsPerRadian = kUnitsPerCircle / kTwoPi;
inline constexpr double kRadiansPerDegree = kPi / 180.0;
inline constexpr double kDegreesPerRadian = 180.0 / kPi;
// Map units per metre and metres per map unit along a meridian.
inline constexpr double kUnitsPerMetre = kUnitsPerCircle / (kTwoPi * kBesselRadius);
inline constexpr double kMetresPerUnit = kTwoPi * kBesselRadius / kUnitsPerCircle;
// Disc angles count 1/12,960,000 of a circle.
inline constexpr double kUnitsPerDiscAngle = kUnitsPerCircle / 12960000.0;

}  // namespace pictora
