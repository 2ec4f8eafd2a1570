#pragma once
// An independent model of the view: a pinhole camera over the flat picture, built from its eye,
// its viewing direction and the basis that cross products give, projecting by dot products and
// de-projecting by intersecting the ray with the ground. Tests compare the ViewPoint with it.
//
// World axes: x along the picture's columns, y up from the picture, z along its rows.

#include <cmath>

namespace pictora::testing {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(double k, Vec3 a) { return {k * a.x, k * a.y, k * a.z}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec3 unit(Vec3 a) { return (1.0 / std::sqrt(dot(a, a))) * a; }

struct ViewSetup {
  double rotation = 0;
  double tilt = 0;
  double viewDistance = 200;
  double screenDistance = 200;
  double gapX = 0;
  double gapY = 0;
  int offset = 0;
  int width = 640;
  int height = 480;
};

class ReferenceCamera {
 public:
  explicit ReferenceCamera(const ViewSetup& v) : v_(v) {
    // The looked-at point: the picture's centre shifted back by the gap turned with the view.
    const Vec3 lookAt{0.5 * v.width - (v.gapX * std::cos(v.rotation) + v.gapY * std::sin(v.rotation)), 0.0,
                      0.5 * v.height - (v.gapY * std::cos(v.rotation) - v.gapX * std::sin(v.rotation))};
    // The eye stands at whole pixels from it, behind and above along the view direction.
    const double d = v.viewDistance;
    const Vec3 fromLookAt{std::trunc(d * std::sin(v.rotation) * std::cos(v.tilt)),
                          std::trunc(d * std::sin(v.tilt)),
                          std::trunc(d * std::cos(v.rotation) * std::cos(v.tilt))};
    eye_ = lookAt + fromLookAt;
    forward_ = unit(Vec3{-std::sin(v.rotation) * std::cos(v.tilt), -std::sin(v.tilt),
                         -std::cos(v.rotation) * std::cos(v.tilt)});
    right_ = unit(cross(forward_, Vec3{0, 1, 0}));
    up_ = cross(right_, forward_);
  }

  // The window position of a flat point before truncation, without the offset and the limits.
  void project(double fx, double fy, double& wx, double& wy) const {
    const Vec3 rel = Vec3{fx, 0, fy} - eye_;
    double depth = dot(rel, forward_);
    if (depth < 15.0) depth = 15.0;
    wx = v_.width / 2 + v_.screenDistance * dot(rel, right_) / depth;
    wy = v_.height / 2 - v_.screenDistance * dot(rel, up_) / depth;
  }

  // Where the ray through a window point meets the ground.
  void reverse(double wx, double wy, double& fx, double& fy) const {
    const Vec3 dir = v_.screenDistance * forward_ + (wx - v_.offset - 0.5 * v_.width) * right_ +
                     (0.5 * v_.height - wy) * up_;
    const double t = -eye_.y / dir.y;
    const Vec3 ground = eye_ + t * dir;
    fx = ground.x;
    fy = ground.z;
  }

  const ViewSetup& setup() const { return v_; }

 private:
  ViewSetup v_;
  Vec3 eye_, forward_, right_, up_;
};

}  // namespace pictora::testing
