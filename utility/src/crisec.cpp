/*
 * Passes lock and unlock straight to section_; once either call returns, the result is true.
 */
#include "tulbase/crisec.h"

namespace tul {

crisec::crisec() = default;
crisec::~crisec() = default;

bool crisec::sync_lock() {
  section_.lock();
  return true;
}

bool crisec::sync_unlock() {
  section_.unlock();
  return true;
}

}  // namespace tul
