/*
 * Writes the line and polygon records and draws their previews. The polygon classes share one
 * record head, serialiseOutline, and those with hidden edges add after it what tells these from
 * the visible ones. Previews first shift the cell-relative points by the given offset; polygons
 * with hidden edges are then filled without an outline, and their edges follow as separate strokes
 * over the fill.
 */
#include "primitives/outline_primitives.h"

#include <algorithm>

#include "primitives/primitive_pools.h"

namespace tilewright {

namespace {

constexpr std::uint32_t kPureRed = 0x0000FF;

void putPoints(CardOutput& writer, PointList const& points) {
  for (CellPoint const& p : points) {
    writer.Put8(p.x);
    writer.Put8(p.y);
  }
}

// The four pixels left of, right of, above and below p.
void cross(PreviewCanvas& canvas, PreviewPoint p) {
  canvas.pixel(p.x - 1, p.y, kPureRed);
  canvas.pixel(p.x + 1, p.y, kPureRed);
  canvas.pixel(p.x, p.y - 1, kPureRed);
  canvas.pixel(p.x, p.y + 1, kPureRed);
}

std::vector<PreviewPoint> moved(PointList const& points, int dx, int dy) {
  std::vector<PreviewPoint> out;
  out.reserve(points.size());
  for (CellPoint const& p : points) out.push_back({p.x + dx, p.y + dy});
  return out;
}

}  // namespace

void KDF2Primitive::drawPreview(PreviewCanvas&, int, int, std::uint32_t, std::uint32_t, std::uint32_t) const {
}

// Overridden in each concrete class because `this` has the static type of the class the body
// stands in, and the pool is chosen by class.
void KDF2Polyline::destroy() { destroyPooled(this); }

void KDF2Polyline::serialise(CardOutput& writer) const {
  // The cast loses nothing, as PointList holds at most 255 points; three points give 1 + 6 = 7
  // bytes.
  writer.Put8(static_cast<unsigned>(points.size()));
  putPoints(writer, points);
}

void KDF2Polyline::drawPreview(PreviewCanvas& canvas, int dx, int dy, std::uint32_t fillColour, std::uint32_t,
                               std::uint32_t) const {
  // front and back below need at least one point.
  if (points.size() == 0) return;
  std::vector<PreviewPoint> line = moved(points, dx, dy);
  canvas.polyline(line.data(), line.size(), fillColour);
  cross(canvas, line.front());
  cross(canvas, line.back());
}

void KDF2Polygon::destroy() { destroyPooled(this); }

void KDF2Polygon::serialiseOutline(CardOutput& writer) const {
  writer.Put8(static_cast<unsigned>(points.size()));
  writer.Put8(points.size() <= 4 ? 1 : 0);
  putPoints(writer, points);
}

void KDF2Polygon::serialise(CardOutput& writer) const { serialiseOutline(writer); }

std::vector<PreviewPoint> KDF2Polygon::previewPoints(int dx, int dy) const { return moved(points, dx, dy); }

void KDF2Polygon::drawPreview(PreviewCanvas& canvas, int dx, int dy, std::uint32_t fillColour,
                              std::uint32_t penColour, std::uint32_t) const {
  std::vector<PreviewPoint> outline = previewPoints(dx, dy);
  canvas.polygon(outline.data(), outline.size(), fillColour, true, penColour);
}

void KDF2SplitPolygon::destroy() { destroyPooled(this); }

void KDF2SplitPolygon::serialise(CardOutput& writer) const {
  serialiseOutline(writer);
  // Counts points, not edges: in a ring of 5 points with edges 1 and 2 hidden, counted from 0,
  // emitRing starts the record at point 3 and passes 4, so three edges are visible.
  writer.Put8(visibleCount);
}

void KDF2SplitPolygon::drawPreview(PreviewCanvas& canvas, int dx, int dy, std::uint32_t fillColour,
                                   std::uint32_t penColour, std::uint32_t hiddenPenColour) const {
  std::vector<PreviewPoint> outline = previewPoints(dx, dy);
  canvas.polygon(outline.data(), outline.size(), fillColour, false, 0);
  if (outline.empty()) return;
  // The empty outline has left already, since clamp needs its upper bound to be at least 1. With k
  // = 1 every edge falls into the hidden line.
  std::size_t k = std::clamp<std::size_t>(visibleCount, 1, outline.size());
  canvas.polyline(outline.data(), k, penColour);
  // The hidden edges run from point k - 1 round to point 0: both ends belong to the line.
  std::vector<PreviewPoint> hidden(outline.begin() + static_cast<std::ptrdiff_t>(k - 1), outline.end());
  hidden.push_back(outline.front());
  canvas.polyline(hidden.data(), hidden.size(), hiddenPenColour);
}

void KDF2EdgePolygon::destroy() { destroyPooled(this); }

void KDF2EdgePolygon::serialise(CardOutput& writer) const {
  serialiseOutline(writer);
  writer.Put8(static_cast<unsigned>(hiddenEdges.size()));
  for (std::uint8_t edge : hiddenEdges) writer.Put8(edge);
}

void KDF2EdgePolygon::drawPreview(PreviewCanvas& canvas, int dx, int dy, std::uint32_t fillColour,
                                  std::uint32_t penColour, std::uint32_t hiddenPenColour) const {
  std::vector<PreviewPoint> outline = previewPoints(dx, dy);
  canvas.polygon(outline.data(), outline.size(), fillColour, false, 0);
  std::size_t n = outline.size();
  // Edge numbers start at 1 as in hiddenEdges, and j % n closes the ring: with n = 4, edge 4 joins
  // points 3 and 0.
  for (std::size_t j = 1; j <= n; ++j) {
    bool hidden = std::find(hiddenEdges.begin(), hiddenEdges.end(), j) != hiddenEdges.end();
    PreviewPoint edge[2] = {outline[j - 1], outline[j % n]};
    canvas.polyline(edge, 2, hidden ? hiddenPenColour : penColour);
  }
}

}  // namespace tilewright
