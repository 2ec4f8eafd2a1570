#pragma once
// Where the search data lives on the card: "X:\PALM\PROGRAMS\LMP2\ADDRSRCH\<prefecture>\<n>" and
// "...\INSTSRCH\<facility name>\<n>". Paths stay drive paths (the form the listings and
// reservations keep); every file operation resolves them through the drive table and goes
// through platform::currentFileSystem().

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace cardsearch {

// The host path of a drive path; SystemError (ENODEV) when the drive has no folder.
std::filesystem::path hostPath(const std::string& drivePath);

// "X:\PALM\PROGRAMS\LMP2"; with create, each of the three folders is made when missing (failures
// show up at the next step).
std::string GetCardSearchRoot(char drive, bool create);

// The path of a new search file of the prefecture (facility name) on the drive, its folders made.
// Throws TerravaSrchException 1019 "GetAddrWriteOutFilePath" when the card refuses a folder
// (write-protected), 1022 when the card went away; 1021 when the name has no folder number or no
// free number can be found.
std::string GetAddrWriteOutFilePath(char drive, const std::string& prefecture);
std::string GetInstWriteOutFilePath(char drive, const std::string& facilityName);

// The first number from 1 up that no entry of the folder (a drive path ending with "\") bears, nor a
// file being written there under its temporary name.
// Throws TerravaSrchException 1021 "FindFreeFileNumber" when the folder cannot be read (a removed
// card) or every number is taken.
std::string FindFreeFileNumber(const std::string& folderWithSeparator);
// The first of 1..last that `taken` does not hold.
std::optional<std::uint32_t> firstFreeNumber(const std::set<std::string>& taken, std::uint32_t last);

// After a file was deleted: removes each folder above it that holds nothing but names with a dot,
// up to (not including) the drive's root. Whether it removed any.
bool RemoveEmptyParentFolders(const std::string& path);

// Whether an entry name can be search data: names holding a "." never are.
inline bool isSearchDataName(const std::string& name) { return name.find('.') == std::string::npos; }

// The search file whose temporary name (written whole under it before it takes its own) `name` is,
// or nothing: only names this program gives, never another program's of the same pattern.
std::optional<std::string> searchFileOfTemporaryName(const std::string& name);

}  // namespace cardsearch
