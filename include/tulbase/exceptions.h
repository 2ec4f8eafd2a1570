#pragma once
// The library's exceptions. Each keeps its own copy of the message; copies share it without
// allocating, so copying an exception never throws.

#include <exception>
#include <stdexcept>

#include "tulbase/tulbase_export.h"

namespace tul {

class TULBASE_EXPORT tul_exception : public std::exception {
 public:
  tul_exception();
  explicit tul_exception(char const* message);
  tul_exception(tul_exception const&) noexcept = default;
  tul_exception& operator=(tul_exception const&) noexcept = default;
  ~tul_exception() override;

  char const* what() const noexcept override;

 private:
  // std::runtime_error holds a reference-counted copy of the text, which is what a
  // non-throwing copy of an exception needs.
  std::runtime_error message_;
};

// Offered for internal consistency checks; nothing in the library throws it.
class TULBASE_EXPORT diagnosis_error : public tul_exception {
 public:
  diagnosis_error();
  explicit diagnosis_error(char const* message);
  diagnosis_error(diagnosis_error const&) noexcept = default;
  diagnosis_error& operator=(diagnosis_error const&) noexcept = default;
  ~diagnosis_error() override;
};

// Thrown by the allocators when the caller asked them to throw on exhaustion.
class TULBASE_EXPORT no_memory : public tul_exception {
 public:
  no_memory();
  explicit no_memory(char const* message);
  no_memory(no_memory const&) noexcept = default;
  no_memory& operator=(no_memory const&) noexcept = default;
  ~no_memory() override;
};

}  // namespace tul
