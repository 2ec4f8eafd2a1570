#pragma once
// An access list of libacl's, freed when it goes.

#include <sys/acl.h>

#include <memory>

namespace permora {

struct AclFree {
  void operator()(void* p) const { acl_free(p); }
};
using AclPtr = std::unique_ptr<struct __acl_ext, AclFree>;

}  // namespace permora
