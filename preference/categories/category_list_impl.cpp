/*
 * Keeps a flag per category and one mode value over a category table that it points to but does
 * not own. Attach must come first: until then the count is 0 and the flag calls do nothing. The
 * flags live in the table itself, so a write here shows to its other readers, while the mode stays
 * in this object.
 */
#include "category_list_impl.h"

#include <algorithm>

#include "pictora/display_styles.h"

namespace preference {
namespace {

// A table reports at most 255 categories: the count is an unsigned 8-bit value.
constexpr std::size_t kMaxCategories = 255;

}  // namespace

void CategoryListImpl::Destroy() { delete this; }

int CategoryListImpl::OnCategoryAttached(const char*, int, int) { return 0; }

std::uint8_t CategoryListImpl::GetCount() {
  // Without the cap, a table of 256 entries would wrap to a count of 0.
  return table_ ? std::uint8_t(std::min(table_->size(), kMaxCategories)) : 0;
}

// The array must hold at least GetCount() values; entries past the 255th keep their flags.
void CategoryListImpl::SetAllFlags(const std::int32_t* flags, int mode) {
  if (!table_) return;
  const std::size_t n = GetCount();
  for (std::size_t i = 0; i < n; ++i) (*table_)[i].flag = flags[i];
  mode_ = mode;
}

void CategoryListImpl::GetAllFlags(std::int32_t* flags, int* mode) {
  if (!table_) return;
  const std::size_t n = GetCount();
  for (std::size_t i = 0; i < n; ++i) flags[i] = (*table_)[i].flag;
  if (mode) *mode = mode_;
}

int CategoryListImpl::Attach(pictora::CategoryTable* table) {
  table_ = table;
  const int n = GetCount();
  for (int i = 0; i < n; ++i) OnCategoryAttached((*table_)[i].name.c_str(), 0, (*table_)[i].flag);
  return n;
}

// A bad index and a cleared flag both return 0; only a valid index writes to name.
int CategoryListImpl::GetItem(int index, std::string& name) const {
  if (!table_ || index < 0 || std::size_t(index) >= std::min(table_->size(), kMaxCategories)) return 0;
  name = (*table_)[index].name;
  return (*table_)[index].flag;
}

void CategoryListImpl::SetItemFlag(int index, int flag) {
  if (!table_ || index < 0 || std::size_t(index) >= std::min(table_->size(), kMaxCategories)) return;
  (*table_)[index].flag = flag;
}

}  // namespace preference

CategoryList* CategoryList::Create() { return new preference::CategoryListImpl; }
