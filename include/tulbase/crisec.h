#pragma once
// A critical section that the owning thread may enter again while it holds it.

#include <mutex>

#include "tulbase/tulbase_export.h"

namespace tul {

class TULBASE_EXPORT crisec {
 public:
  crisec();
  ~crisec();
  crisec(crisec const&) = delete;
  crisec& operator=(crisec const&) = delete;

  bool sync_lock();
  bool sync_unlock();

 private:
  std::recursive_mutex section_;
};

}  // namespace tul
