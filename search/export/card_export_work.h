#pragma once
// The card-file worker as the export manager drives it: SrchDataExportWorker behind the
// manager's work interface, and the manager behind the worker's owner interface.

#include <memory>

#include "export/export_work.h"

namespace searchexport {

std::unique_ptr<SrchExportWork> makeCardExportWork();

}  // namespace searchexport
