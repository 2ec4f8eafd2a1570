#pragma once
// Overlay objects: things that are not part of the disc map (markers, results) but are drawn onto
// every picture of a map window that has a users-data window, hit-tested at a window point,
// selected and highlighted. One manager for the whole process keeps them in drawing order and
// lends them two scratch buffers for their drawing.
//
// The manager has no lock: the drawing threads call DrawObjects, everything else runs on the
// user-interface thread, and objects must not be added or removed while a map window draws.

#include <cstdint>

#include "pictora/map_window.h"
#include "pictora/pictora_export.h"
#include "pictora/search_result.h"
#include "pictora/window_types.h"

namespace basalis {
class UsersDataDeltaWindow;
}
namespace platform::ui {
class ImageList;
}

class MapObjectManagerInterface;

// An overlay object. Draw, Search, Select and Highlight may throw MapObjectException to be
// passed over; the manager never frees an object (whoever adds one owns it).
class PICTORA_EXPORT MapObject {
 public:
  using BOOL = std::int32_t;
  using CDC = platform::ui::DeviceContext;

  // Called with the manager when the object is added and with null when it is removed; the
  // manager returns the result.
  virtual int SetManager(MapObjectManagerInterface* manager) = 0;
  virtual ~MapObject() = default;
  // The drawing order, lowest first.
  virtual int GetPriority() = 0;
  virtual void Draw(CDC* dc, MapWindowInterface* window, MapWindowInterface* target,
                    basalis::UsersDataDeltaWindow* usersData) = 0;
  // Non-zero when the object lies at (x, y); then it fills the result.
  virtual BOOL Search(std::int32_t x, std::int32_t y, CDC* dc, MapWindowInterface* window,
                      basalis::UsersDataDeltaWindow* usersData, pictora::SearchResult& result) = 0;
  virtual BOOL Select(pictora::SearchResult* result) = 0;
  virtual int Highlight(CDC* dc, MapWindowInterface* window, int n) = 0;
};

class PICTORA_EXPORT MapObjectManagerInterface {
 public:
  using BOOL = std::int32_t;
  using CDC = platform::ui::DeviceContext;

  static constexpr std::uint32_t kPointCapacity = 0x10000;
  static constexpr std::uint32_t kIndexCapacity = 0x8000;

  static MapObjectManagerInterface& GetSoleInstance();

  // Takes the users-data window (the rectangle of interest of a hit test) and makes the scratch
  // buffers; returns 0.
  virtual int Initialize(basalis::UsersDataDeltaWindow* usersData) = 0;
  // Frees the buffers and undefines the users-data window.
  virtual void Terminate() = 0;
  // Inserted after every object of lower or equal priority; returns the object's SetManager(this).
  virtual int AddObject(MapObject* object) = 0;
  // Returns the object's SetManager(null).
  virtual int RemoveObject(MapObject* object) = 0;
  virtual void DrawObjects(CDC* dc, MapWindowInterface* window, MapWindowInterface* target,
                           basalis::UsersDataDeltaWindow* usersData) = 0;
  // The first object, in drawing order, found at p; the users-data window is first set to the map
  // area of a 128-pixel box around p.
  virtual BOOL Search(const pictora::Point& p, MapWindowInterface* window, pictora::SearchResult& result) = 0;
  // Offers the result to each object until one takes it.
  virtual void SelectObject(pictora::SearchResult* result) = 0;
  // The OR of every object's Highlight.
  virtual int DrawHighlight(CDC* dc, MapWindowInterface* window, int n) = 0;

  // The scratch buffers; MapObjectException 1 outside Initialize and Terminate.
  virtual std::uint32_t GetPointCapacity() = 0;
  virtual pictora::Point* GetPointBuffer() = 0;
  virtual void PointBufferNoOp(int) = 0;
  virtual pictora::Point** GetPointFillPointer() = 0;
  virtual std::uint32_t GetIndexCapacity() = 0;
  virtual std::int32_t* GetIndexBuffer() = 0;
  virtual void IndexBufferNoOp(int) = 0;
  virtual std::int32_t** GetIndexFillPointer() = 0;

  // The masks of all images of the list side by side as a one-bit picture (a 40-byte bitmap
  // header, two colour-table entries, then the rows bottom-up, a 0 bit where the image is
  // opaque), written into the point buffer; out := its width and height. Returns the rows, or
  // null when the list has no image or the picture does not fit.
  virtual const std::uint8_t* GetIconBits(CDC* dc, const platform::ui::ImageList* images,
                                          pictora::Size* out) = 0;
  // Whether p falls on an opaque pixel of the icon drawn in iconRect from the image whose
  // top-left corner in the mask picture is imageOrigin. Points outside the rectangle or the
  // picture are no hit.
  virtual BOOL HitIconMask(const pictora::Size* bitmap, const std::uint8_t* bits,
                           const pictora::Point* imageOrigin, const pictora::Rect* iconRect,
                           const pictora::Point* p) = 0;

 protected:
  MapObjectManagerInterface() = default;
  ~MapObjectManagerInterface() = default;
};
