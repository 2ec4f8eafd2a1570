#pragma once
// The export progress protocol between the exporters (map and search data, on any thread) and
// the export panel, which forwards progress to its progress dialog.

#include "platform/ui/messages.h"

namespace convoya {

// To the export panel, posted. wParam: data kind (ExportDataKind); lParam: a size in bytes
// (0 or more) or a SizeState.
inline constexpr platform::ui::UINT UM_EXPORT_SIZE_STATE = platform::ui::WM_USER + 1;
// To the export panel, posted. wParam: the running ExportStep; lParam: 1..99 percent, or an
// ExportResult.
inline constexpr platform::ui::UINT UM_EXPORT_PROGRESS = platform::ui::WM_USER + 2;

enum ExportDataKind : int { kMapData = 0, kAddressData = 1, kFacilityData = 2 };

// Size states other than a size in bytes.
enum SizeState : int {
  kSizeCalculating = -1,
  kSizeNotCalculated = -2,  // reservations changed, or the calculation was cancelled
  kSizeNothingPending = -3,
};

enum ExportStep : int {
  kStepMapSize = 0,
  kStepAddressSize = 1,
  kStepFacilitySize = 2,
  kStepMapWrite = 3,
  kStepAddressWrite = 4,
  kStepFacilityWrite = 5,
  kStepAddressDelete = 6,
  kStepFacilityDelete = 7,
  // States of the progress dialog after the steps.
  kStateDone = 8,
  kStateInterrupted = 9,
  kStateFailed = 10,
  kStateIdle = 11,
};

enum ExportResult : int {
  kResultNone = 0,
  kResultDone = 100,
  kResultInterrupted = 101,  // the user cancelled, or the card has too little room
  kResultFailed = 102,
};

// Messages of the export library to the main window.
inline constexpr platform::ui::UINT UM_WRITE_COMPLETED = platform::ui::WM_USER + 7;       // posted
inline constexpr platform::ui::UINT UM_CARD_WRITE_PROTECTED = platform::ui::WM_USER + 9;  // sent
inline constexpr platform::ui::UINT UM_CARD_WRITE_FAILED = platform::ui::WM_USER + 10;    // sent
inline constexpr platform::ui::UINT UM_CARD_REMOVED = platform::ui::WM_USER + 11;         // sent

// wParam of UM_CARD_REMOVED: what the card's removal cut off, so that the message speaks of it and
// of the command that does it again.
inline constexpr platform::ui::WPARAM kRemovedDuringWrite = 0;
inline constexpr platform::ui::WPARAM kRemovedDuringMapDeletion = 1;     // 地図データをすべて削除
inline constexpr platform::ui::WPARAM kRemovedDuringSearchDeletion = 2;  // 検索データをすべて削除
// A deletion asked for while another card was in the drive than the one read: nothing was deleted.
inline constexpr platform::ui::WPARAM kCardChangedBeforeDeletion = 3;
// A reservation answered after another card was read in the drive than the one asked about:
// nothing was reserved.
inline constexpr platform::ui::WPARAM kCardChangedBeforeReservation = 4;
// Another card was read in the card's place, and what the user had reserved for the card was
// released with it.
inline constexpr platform::ui::WPARAM kReservationsReleasedForAnotherCard = 5;
// The card drive was chosen anew in the drive dialog, and what the user had reserved was released.
inline constexpr platform::ui::WPARAM kReservationsReleasedForAnotherDrive = 6;

}  // namespace convoya
