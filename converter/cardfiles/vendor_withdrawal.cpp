/*
 * Reads the vendor list first, so an absent code returns false with nothing withdrawn.
 */
#include "cardfiles/card_file_set.h"

namespace tilewright {

bool CardFileSet::WithdrawVendorRecord(const std::string& code) {
  ReadVendors();
  if (vendors.Find(code) < 0) return false;
  WithdrawVendorOnCard(code);
  SyncChanges();
  return true;
}

}  // namespace tilewright
