#pragma once
// The category list over the drawing engine's category table.

#include <string>

#include "preference/category_list.h"

namespace preference {

class CategoryListImpl final : public CategoryList {
 public:
  void Destroy() override;
  int OnCategoryAttached(const char* name, int value, int flag) override;
  int ReservedQuery2(int, int) override { return 0; }
  void SetAllFlags(const std::int32_t* flags, int mode) override;
  void GetAllFlags(std::int32_t* flags, int* mode) override;
  void ReservedNotify5(int, int, int, int) override {}
  int GetMode() override { return mode_; }
  void SetMode(int mode) override { mode_ = mode; }
  int ReservedQuery8() override { return 0; }
  std::uint8_t GetCount() override;
  int Attach(pictora::CategoryTable* table) override;

  // Entry i's name (CP932) into `name`; returns its flag. For the category dialog.
  int GetItem(int index, std::string& name) const;
  void SetItemFlag(int index, int flag);

 private:
  ~CategoryListImpl() override = default;

  pictora::CategoryTable* table_ = nullptr;
  int mode_ = 0;
};

}  // namespace preference
