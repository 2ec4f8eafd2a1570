/*
 * Defines one constant text and exports a pointer to it.
 */
#include "tulbase/message.h"

namespace tul {

namespace {
constexpr char kMessage[] =
    "Tulbase utility library\n"
    "allocators, strings, locks\n"
    "clipping by rectangle\n"
    "line and polygon queries\n"
    "Vorn 2026\n";
// The array also holds the terminating zero, hence the minus one.
static_assert(sizeof(kMessage) - 1 == 108);
}  // namespace

char const* const message_from_low_layer = kMessage;

}  // namespace tul
