#pragma once
// Registry: profile-style access (section, value name, default) to the values below one
// application key, root\Software\<application key>\<section>, on a root the caller chooses.
//
// Every call opens and closes its keys anew; reads create the application and section keys when
// they are missing, as writes do. No call throws for a store failure: reads give their default
// (or 0 and no buffer), writes give 0.
//
// RegMakeFile and RegImportFile write and read the registry editor's REGEDIT4 text files
// themselves, on the store, and report the finished export or import.

#include <optional>
#include <string>
#include <vector>

#include "basalis/basalis_export.h"
#include "platform/registry.h"

using HKEY = platform::RegistryRoot;
inline constexpr HKEY HKEY_CURRENT_USER = platform::RegistryRoot::CurrentUser;
inline constexpr HKEY HKEY_LOCAL_MACHINE = platform::RegistryRoot::LocalMachine;

class BASALIS_EXPORT Registry {
 public:
  Registry();
  Registry(const Registry&) = default;
  Registry& operator=(const Registry&) = default;
  ~Registry();

  // Keeps the root; the application key becomes the text of `path` after its first backslash
  // (Software\Vorn\Orlique\2.0 gives Vorn\Orlique\2.0). A path without a backslash, or a null one,
  // leaves no application key, so that every later call fails as before SetRegistryKey.
  void SetRegistryKey(HKEY root, const char* path);

  // The value's four bytes as a number, whatever its type; `defaultValue` on any failure and for
  // a value of any other length.
  unsigned int GetProfileIntA(const char* section, const char* entry, int defaultValue);
  // Writes a REG_DWORD; 1 on success, 0 on failure.
  int WriteProfileInt(const char* section, const char* entry, int value);
  // The value's bytes up to the first NUL, whatever its type; `defaultValue` on any failure.
  std::string GetProfileStringA(const char* section, const char* entry, const char* defaultValue);
  // With an entry and a value writes a REG_SZ; with a null value deletes the entry; with a null
  // entry deletes the section's key. 1 on success, 0 on failure (also for nothing to delete).
  int WriteProfileStringA(const char* section, const char* entry, const char* value);
  // Sets *data to null and *size to 0 first; on success *data is a new[] buffer of *size bytes
  // holding the value (the caller frees it with delete[]) and the result is 1, else 0.
  int GetProfileBinary(const char* section, const char* entry, unsigned char** data, unsigned int* size);
  // Writes a REG_BINARY of `size` bytes; 1 on success, 0 on failure.
  int WriteProfileBinary(const char* section, const char* entry, unsigned char* data, unsigned int size);

  // Writes root\key with its values and everything below it to `file` as a REGEDIT4 text, the
  // key named as given; 1 when written. 0 for an empty or missing key, a damaged store or a
  // file that cannot be written.
  int RegMakeFile(std::string file, HKEY root, std::string key);
  // Creates the keys and sets or deletes the values (and deletes the "[-...]" keys) that a
  // REGEDIT4 file names; 1 when all is done. A missing, unreadable or malformed file changes
  // nothing and gives 0; a store failure part way gives 0 with the earlier sections applied.
  int RegImportFile(std::string file);

 private:
  enum class Access { Read, Write };
  // root\Software\<application key>, created when missing; nothing on failure.
  std::optional<platform::RegistryKey> GetAppRegistryKey(Access access) const;
  // The section's key below it, created when missing; nothing on failure.
  std::optional<platform::RegistryKey> GetSectionKey(const char* section, Access access) const;
  // root\<path>, created with its missing parents; nothing on failure.
  std::optional<platform::RegistryKey> createKey(const std::string& path, Access access) const;

  std::string base_ = "Software";
  std::optional<HKEY> root_;
  std::optional<std::string> appKey_;
};
