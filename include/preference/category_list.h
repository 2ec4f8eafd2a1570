#pragma once
// The show flags of the open map's categories, over the drawing engine's category table (which
// the list reads and writes in place but does not own). Made by the map document with Create,
// attached to the engine's table, and destroyed with Destroy before the engine goes.

#include <cstdint>

#include "preference/preference_export.h"

namespace pictora {
class CategoryTable;
}

class PREFERENCE_EXPORT CategoryList {
 public:
  // Mode 0, no table attached.
  static CategoryList* Create();

  CategoryList() = default;
  CategoryList(const CategoryList&) = default;
  CategoryList& operator=(const CategoryList&) = default;

  virtual void Destroy() = 0;
  virtual int OnCategoryAttached(const char* name, int value, int flag) = 0;
  virtual int ReservedQuery2(int a, int b) = 0;
  // Entry i's flag := flags[i] for every entry of the table.
  virtual void SetAllFlags(const std::int32_t* flags, int mode) = 0;
  virtual void GetAllFlags(std::int32_t* flags, int* mode) = 0;
  virtual void ReservedNotify5(int a, int b, int c, int d) = 0;
  virtual int GetMode() = 0;
  virtual void SetMode(int mode) = 0;
  virtual int ReservedQuery8() = 0;
  // The number of entries of the attached table (0 without one).
  virtual std::uint8_t GetCount() = 0;
  // Keeps the table and reports every entry to OnCategoryAttached; returns the entry count.
  virtual int Attach(pictora::CategoryTable* table) = 0;

 protected:
  virtual ~CategoryList() = default;
};
