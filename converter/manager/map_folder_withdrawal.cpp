// A map folder's record taken out of the card's vendor list without a converter: the program's
// deletion of all map data, which may run with no map open, withdraws it as a write does, and makes
// a list cut short whole again where that loses no other map's record.

#include "cardfiles/card_file_set.h"
#include "cardfiles/card_paths.h"
#include "manager/manager_errors.h"
#include "tilewright/tilewright.h"

bool KDF2MapManager::WithdrawKDF2Directory(char driveLetter, const std::string& directory) {
  try {
    tilewright::CardFileSet card;
    card.SetRoot(tilewright::CardRootFor(driveLetter));
    // A list cut short is made whole from the records that read, where no other map's is lost.
    return card.WithdrawVendorRecord(directory);
  } catch (const tilewright::SharedCardFileDamaged& error) {
    throw KDF2MapManagerException(KDF2MapManagerException::SharedCardFileDamaged, error.path);
  } catch (const tilewright::KDF2Exception& error) {
    const std::int32_t code = tilewright::ManagerCodeOfFileError(error);
    if (code < 0) return false;
    throw KDF2MapManagerException(code);
  }
}
