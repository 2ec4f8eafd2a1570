#pragma once
// Errors the volume manager goes on after (a drive it cannot examine, a pack it cannot read):
// the user is not troubled, but each one leaves a line on standard error, so that nothing fails
// unseen.

#include <exception>
#include <string_view>

namespace discora {

void reportIgnoredError(std::string_view context, const std::exception& error) noexcept;

}  // namespace discora
