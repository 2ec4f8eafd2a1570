// A map folder's record taken out of the card's vendor list without a converter: the program's
// deletion of all map data, which may run with no map open, withdraws it as a write does.

#include "cardfiles/card_file_set.h"
#include "cardfiles/card_paths.h"
#include "manager/manager_errors.h"
#include "tilewright/tilewright.h"

bool KDF2MapManager::WithdrawKDF2Directory(char driveLetter, const std::string& directory) {
  try {
    tilewright::CardFileSet card;
    card.SetRoot(tilewright::CardRootFor(driveLetter));
    return card.WithdrawVendorRecord(directory);
  } catch (const tilewright::KDF2Exception& error) {
    const std::int32_t code = tilewright::ManagerCodeOfFileError(error);
    // A list that is not one (damaged) cannot be written again without losing the records it may
    // hold: it is left as it is, as the converter leaves it.
    if (code < 0) return false;
    throw KDF2MapManagerException(code);
  }
}
