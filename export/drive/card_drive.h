#pragma once
// The card drive as the system sees it: whether a letter is there, whether its root marks a
// memory card, whether the card can be written, and its free space. Drive letters come from the
// platform's drive table; every file access goes through the platform's current file system, so
// that tests can fail it as a removed, full or write-protected card does.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/drive_table.h"

namespace convoya {

// The marker of a memory card in a drive's root; no part of the system writes it.
inline constexpr char kCardMarkerFile[] = "CARDEL.IND";
// Created and deleted again to learn whether the card can be written.
inline constexpr char kWriteTestFile[] = "CLWTEST.TMP";

// Nonzero when the drive table has the letter and its root folder can be reached.
bool IsDriveAccessible(char letter);
// Free space in KB, rounded to the nearer KB; 0 when the letter is not alphabetic, the drive is
// not accessible or the query fails. Saturates instead of wrapping past 32 bits.
std::uint32_t GetFreeSpaceKB(char letter);
// The free space of the file system holding `folder`, in KB as GetFreeSpaceKB gives it; nothing
// when it cannot be asked.
std::optional<std::uint32_t> FreeSpaceKBOf(const std::filesystem::path& folder);
// 1 when a recognised card (its root holds the marker) cannot be written, else 0.
int TestCardWriteProtected(char letter);
// Whether the drive's root holds the card marker.
bool HasCardMarker(char letter);
// Whether the drive holds a card: its folder is there and, on a removable drive, holds the card
// marker. A removable drive's folder without it is a bare mount folder (the card unmounted), or
// some other medium: it is never written to. A fixed drive is a card drive by the user's choice,
// marker or not.
bool HoldsCard(char letter);
// Whether the drive can be a card drive at all: a removable or a fixed one. A letter the table
// does not have now may be a card reader unplugged, and may be.
bool CanHoldCard(char letter);
// The drive's kind, when the letter is mapped.
std::optional<platform::DriveKind> DriveKindOf(char letter);
// Bit n set when drive 'A' + n exists.
std::uint32_t LogicalDrives();
// The drive to take as the card drive when none is chosen: S: when it is there, without any
// further test, else the first drive whose root holds the card marker; 0 when none. A drive that
// cannot hold a card (a CD-ROM drive, a network share) is never taken. Looks at the drives' roots.
char FindCardDriveLetter();
// The first drive but `besides` that can hold a card and holds one (its marker); 0 when none.
char DriveWithACard(char besides);

}  // namespace convoya
