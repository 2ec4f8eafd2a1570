/*
 * Implements an exception hierarchy in which diagnosis_error and no_memory hand their text to
 * tul_exception, which stores it in message_ and returns it from what().
 */
#include "tulbase/exceptions.h"

namespace tul {

namespace {
// Turns a null message into empty text, so message_ is never built from null.
char const* orEmpty(char const* message) { return message ? message : ""; }
}  // namespace

tul_exception::tul_exception() : message_("tul exception") {}
tul_exception::tul_exception(char const* message) : message_(orEmpty(message)) {}
tul_exception::~tul_exception() = default;
char const* tul_exception::what() const noexcept { return message_.what(); }

diagnosis_error::diagnosis_error() : tul_exception("diagnosis error") {}
diagnosis_error::diagnosis_error(char const* message) : tul_exception(message) {}
diagnosis_error::~diagnosis_error() = default;

no_memory::no_memory() : tul_exception("no_memory") {}
no_memory::no_memory(char const* message) : tul_exception(message) {}
no_memory::~no_memory() = default;

}  // namespace tul
