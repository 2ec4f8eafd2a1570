#pragma once
// The drawing primitives of a KDF2 tile cell: each knows its record type, writes its record
// and can draw a preview of itself. Primitives live in process-wide pools (primitive_pools.h)
// and end through destroy(), which hands their memory back to the pool they came from.

#include <cstdint>
#include <memory>

#include "cardfiles/card_codec.h"
#include "primitives/preview_canvas.h"

namespace tilewright {

// Record types of the primitives.
enum KDF2TypeCode : int {
  kTypePolyline = 1,
  kTypePolygon = 33,
  kTypeSplitPolygon = 34,
  kTypeEdgePolygon = 35,
  kTypeText = 65,
  kTypeMultiLineText = 66,
  kTypeAngledText = 67,
  kTypeSymbol = 97,
  kTypeNamedSymbol = 99,
};

inline bool isPolygonType(int typeCode) { return typeCode >= kTypePolygon && typeCode <= kTypeEdgePolygon; }

class KDF2Primitive {
 public:
  KDF2Primitive(std::uint16_t layer, std::uint16_t displayMask) : layer(layer), displayMask(displayMask) {}
  KDF2Primitive(KDF2Primitive const&) = delete;
  KDF2Primitive& operator=(KDF2Primitive const&) = delete;

  // Runs the destructor and gives the memory back to the class's pool.
  virtual void destroy() = 0;
  virtual int typeCode() const = 0;
  virtual void serialise(CardOutput& writer) const = 0;
  // Exactly the bytes serialise appends.
  virtual int serialisedSize() const = 0;
  // Draws the primitive with every position moved by (dx, dy); the base draws nothing.
  virtual void drawPreview(PreviewCanvas& canvas, int dx, int dy, std::uint32_t fillColour,
                           std::uint32_t penColour, std::uint32_t hiddenPenColour) const;

  std::uint16_t layer;        // only the low byte is written
  std::uint16_t displayMask;  // only the low byte is written

 protected:
  virtual ~KDF2Primitive() = default;
};

// Owning handle of a pooled primitive.
struct PrimitiveDestroyer {
  void operator()(KDF2Primitive* primitive) const { primitive->destroy(); }
};
using PrimitivePtr = std::unique_ptr<KDF2Primitive, PrimitiveDestroyer>;

}  // namespace tilewright
