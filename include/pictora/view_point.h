#pragma once
// The perspective of one map window. The library first draws the map as a flat, north-up picture
// of the window's size (x to the right, y downwards, origin at the window's top-left corner); a
// ViewPoint maps flat points to window points as a camera that looks down on that picture from a
// rotation and a tilt, and back. With rotation 0 and tilt pi/2 every projection is the identity.
//
// The main program and the rest of the library read some fields directly (the sine and cosine
// of the tilt, the view mode), so the state is public, in the order the map window keeps it.
// A ViewPoint has no lock: it belongs to its map window's threads as that window arranges.

#include <cstdint>

#include "pictora/draw_target.h"
#include "pictora/pictora_export.h"
#include "pictora/units.h"
#include "pictora/view_point_window.h"
#include "pictora/window_types.h"
#include "terrava/geometry.h"

// A change of rotation and tilt; only the components whose bit is set are taken.
struct PICTORA_EXPORT VPMoveVector {
  static constexpr std::uint32_t kTiltValid = 1;
  static constexpr std::uint32_t kRotationValid = 2;

  double rotation = 0.0;
  double tilt = 0.0;
  std::uint32_t valid = 0;
};

class PICTORA_EXPORT ViewPoint {
 public:
  using Point = pictora::Point;
  using Rect = pictora::Rect;

  // A new object is in the state that Initialize gives.
  ViewPoint() { Initialize(); }

  // Window rows and columns of projected points are limited to +-16384.
  static constexpr std::int32_t kWindowLimit = 16384;
  // Depth below which a projected point is taken at this near limit.
  static constexpr double kNearDepth = 15.0;
  // A window point whose ray meets the ground nowhere in front of the eye (at or above the
  // horizon) is taken at this depth, in pixels: far away in its own column.
  static constexpr double kFarDepth = 1.0e7;

  // --- State ---
  void Initialize();
  void SetMapWindow(pictora::ViewPointWindow* window) { mapWindow = window; }
  pictora::ViewPointWindow* GetMapWindow() const { return mapWindow; }
  // The horizon is recomputed.
  void SetViewPointGap(double x, double y);
  void SetViewPointOffset(std::int32_t x) { offset = x; }
  void SetViewMode(std::uint32_t mode) { viewMode = mode; }
  std::uint32_t GetViewMode() const { return viewMode; }
  void LockCurrentState(bool lock) { locked = lock ? 1 : 0; }
  // Stores the flat row whose projection is the horizon and returns the horizon's window row.
  std::int32_t SetHorizontalLine(std::int32_t flatRow);
  std::int32_t GetHorizontalLine() const { return horizonLine; }
  bool Is2DNorthUp() const;
  // The point lies below the horizon line.
  bool IsOnTheEarth(const Point& p) const { return horizonLine < p.y; }
  void Force2DNorthUpMode() { SetViewPoint(0.0, pictora::kHalfPi, 0.0, 0.0, nullptr); }
  // One stack shared by every ViewPoint of the process; popping an empty stack changes nothing.
  void PushCurrentState() const;
  void PopCurrentState();

  // --- Setting the view (nothing changes while locked; a distance of 0.0 keeps this object's) ---
  void SetViewPoint(double rotation, double tilt, double viewDistance, double screenDistance,
                    ViewPoint* target);
  void SetViewPoint(const VPMoveVector& v, double viewDistance, double screenDistance, ViewPoint* target);
  // As SetViewPoint with the tilt kept within the limits; false when it had to be limited (or when
  // locked). The rotation is not limited.
  bool SetRestrictedViewPoint(double rotation, double tilt, double viewDistance, double screenDistance,
                              ViewPoint* target);
  bool SetRestrictedViewPoint(const VPMoveVector& v, double viewDistance, double screenDistance,
                              ViewPoint* target);
  // Write the new rotation and tilt into target (required) with this object's distances.
  void MoveViewPoint(double rotation, double tilt, ViewPoint* target);
  void MoveViewPoint(const VPMoveVector& v, ViewPoint* target);
  bool MoveRestrictedViewPoint(double rotation, double tilt, ViewPoint* target);
  bool MoveRestrictedViewPoint(const VPMoveVector& v, ViewPoint* target);
  // An angle brought into [-pi, pi] by whole turns; pi and -pi stay as they are.
  static double Normalize(double angle);
  void Normalize();

  // --- Projection of flat points to window points ---
  void ProjectPoint(Point& p) const;
  Point ProjectPoint(const Point& p) const;
  void ProjectPoint(long& x, long& y) const;
  void ProjectPoint(int& x, int& y) const;
  void ReverseProjectPoint(Point& p) const;
  // Corners (left, top), (right, top), (right, bottom), (left, bottom).
  void ProjectRect(const Rect& rect, Point out[4]) const;
  void ProjectRectOnScreen(const Rect& rect, Point out[4]) const;
  void ForceProjectPointOnTheEarth(Point& p, int margin) const;
  void ForceProjectPointOnTheEarth(int& x, int& y, int margin) const;
  void GetCenterPos(Point& out) const;

  // --- Map coordinates, through the bound window's working map rectangle ---
  void ProjectMapCoord(const MapCoord* m, Point* out) const;
  void ReverseProjectMapCoord(const Point& p, MapCoord& out) const;
  // Corners south-west, north-west, north-east, south-east of r.
  void ProjectMapRect(const MapRectangle& r, Point out[4]) const;
  void GetCoveredMapRect(MapRectangle& r);
  void GetCoveredMapRect(const Rect& window, MapRectangle& r);
  void EnsureVisibleMapRect(MapRectangle& r) const;

  // --- Measures ---
  void RotateVector(Point& v, const Point& origin, int inverse) const;
  void RotateVector(MapCoord& v, const MapCoord& origin, int inverse) const;
  // The squared distance from the eye to a flat point.
  double CalcDistance(long x, long y) const;
  double CalcDistance(const MapCoord& m) const;
  double GetScaleRatio(int x, int y, double a, double b) const;
  double GetScaleRatio(int x, int y) const;
  double GetScaleRatio(const MapCoord& m) const;

  // --- Drawing at projected places; each returns the drawing call's result ---
  int ProjectedDrawText(pictora::DrawTarget& dc, const char* text, int count, const Rect* rect,
                        std::uint32_t format) const;
  bool ProjectedExtTextOut(pictora::DrawTarget& dc, int x, int y, std::uint32_t options, const Rect* clip,
                           const char* text, std::uint32_t count, const int* dx) const;
  int ProjectedStretchDIBits(pictora::DrawTarget& dc, int xDest, int yDest, int destWidth, int destHeight,
                             int xSrc, int ySrc, int srcWidth, int srcHeight, const void* bits,
                             const void* bitmapInfo, std::uint32_t usage, std::uint32_t rop) const;

  // --- State, in the map window's order ---
  double rotation = 0.0;           // radians; 0 is north up
  double tilt = 0.0;               // radians; pi/2 looks straight down
  double viewPointDistance = 0.0;  // eye to the looked-at point, in pixels
  double screenDistance = 0.0;     // eye to the picture plane, in pixels
  double minimumTilt = 0.0;
  double maximumTilt = 0.0;
  double gapX = 0.0;  // shift of the looked-at point in the flat picture
  double gapY = 0.0;
  std::int32_t offset = 0;        // horizontal shift of the projected picture, in pixels
  MapRectangle coveredMapRect{};  // the last covered map rectangle of a tilted view
  double cosRotation = 1.0;
  double cosTilt = 0.0;
  double sinRotation = 0.0;
  double sinTilt = 1.0;
  // The eye relative to the looked-at point, whole pixels.
  double eyeX = 0.0;
  double eyeY = 0.0;
  double eyeZ = 0.0;
  std::uint32_t viewMode = 0;
  std::int32_t locked = 0;
  std::int32_t horizonSetting = 0;  // the flat row whose projection is the horizon
  std::int32_t horizonLine = 0;     // the horizon's window row
  pictora::ViewPointWindow* mapWindow = nullptr;

 private:
  // The bound window's right and bottom and its working map rectangle; all zero without a window.
  struct Frame {
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    MapRectangle map{};
  };
  Frame frame() const;
  // Stores rotation, tilt, distances, their sines and cosines and the eye into this object.
  void apply(double newRotation, double newTilt, double viewDistance, double screenDist);
  void recomputeHorizon();
  // Flat point (double) to window point, with the window's integer halves when `integerHalves`.
  Point project(double fx, double fy, const Frame& f, bool integerHalves) const;
  // Window point to flat point, in double.
  void reverse(const Point& p, const Frame& f, double& fx, double& fy) const;
  void flatOfMapCoord(const MapCoord& m, const Frame& f, double& fx, double& fy) const;
  void mapOfFlat(double fx, double fy, const Frame& f, double& mx, double& my) const;
  MapCoord mapCoordOfFlat(double fx, double fy, const Frame& f) const;
  void computeCoveredMapRect(const Rect& window, MapRectangle& r);
};
