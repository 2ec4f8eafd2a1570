#pragma once
// Polylines and the three polygon records: a closed outline with every edge visible (33), one
// whose visible edges run from its first point (34), and one that lists its hidden edges (35).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "primitives/kdf2_primitive.h"
#include "primitives/point_list.h"

namespace tilewright {

class KDF2Polyline final : public KDF2Primitive {
 public:
  KDF2Polyline(std::uint16_t layer, std::uint16_t displayMask, CellPoint const* points, std::size_t count)
      : KDF2Primitive(layer, displayMask), points(points, count) {}

  void destroy() override;
  int typeCode() const override { return kTypePolyline; }
  void serialise(CardOutput& writer) const override;
  int serialisedSize() const override { return 2 * static_cast<int>(points.size()) + 1; }
  void drawPreview(PreviewCanvas& canvas, int dx, int dy, std::uint32_t fillColour, std::uint32_t penColour,
                   std::uint32_t hiddenPenColour) const override;

  PointList points;
};

class KDF2Polygon : public KDF2Primitive {
 public:
  KDF2Polygon(std::uint16_t layer, std::uint16_t displayMask, CellPoint const* points, std::size_t count)
      : KDF2Primitive(layer, displayMask), points(points, count) {}

  void destroy() override;
  int typeCode() const override { return kTypePolygon; }
  void serialise(CardOutput& writer) const override;
  int serialisedSize() const override { return 2 * static_cast<int>(points.size()) + 2; }
  void drawPreview(PreviewCanvas& canvas, int dx, int dy, std::uint32_t fillColour, std::uint32_t penColour,
                   std::uint32_t hiddenPenColour) const override;

  PointList points;

 protected:
  // Count, small flag and points: the head every polygon record starts with.
  void serialiseOutline(CardOutput& writer) const;
  std::vector<PreviewPoint> previewPoints(int dx, int dy) const;
};

class KDF2SplitPolygon final : public KDF2Polygon {
 public:
  // Points 0 ... visibleCount - 1 are joined by visible edges; every other edge is hidden.
  KDF2SplitPolygon(std::uint16_t layer, std::uint16_t displayMask, CellPoint const* points, std::size_t count,
                   std::uint8_t visibleCount)
      : KDF2Polygon(layer, displayMask, points, count), visibleCount(visibleCount) {}

  void destroy() override;
  int typeCode() const override { return kTypeSplitPolygon; }
  void serialise(CardOutput& writer) const override;
  int serialisedSize() const override { return 2 * static_cast<int>(points.size()) + 3; }
  void drawPreview(PreviewCanvas& canvas, int dx, int dy, std::uint32_t fillColour, std::uint32_t penColour,
                   std::uint32_t hiddenPenColour) const override;

  std::uint8_t visibleCount;
};

class KDF2EdgePolygon final : public KDF2Polygon {
 public:
  // hiddenEdges: ascending edge numbers 1 ... count, edge j running from point j - 1 to point j
  // (point count being point 0).
  KDF2EdgePolygon(std::uint16_t layer, std::uint16_t displayMask, CellPoint const* points, std::size_t count,
                  std::uint8_t const* hiddenEdges, std::size_t hiddenCount)
      : KDF2Polygon(layer, displayMask, points, count),
        hiddenEdges(hiddenEdges, hiddenEdges + std::min(hiddenCount, this->points.size())) {}

  void destroy() override;
  int typeCode() const override { return kTypeEdgePolygon; }
  void serialise(CardOutput& writer) const override;
  int serialisedSize() const override {
    return 2 * static_cast<int>(points.size()) + 3 + static_cast<int>(hiddenEdges.size());
  }
  void drawPreview(PreviewCanvas& canvas, int dx, int dy, std::uint32_t fillColour, std::uint32_t penColour,
                   std::uint32_t hiddenPenColour) const override;

  std::vector<std::uint8_t> hiddenEdges;
};

}  // namespace tilewright
