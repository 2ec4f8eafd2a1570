/*
 * Lets callers ask for a card look without including the manager's implementation header.
 */
#include "convoya/card_look_soon.h"

#include "data_export_manager_impl.h"

namespace convoya {

void lookAtTheCardSoon() { DataExportManagerImpl::instance().lookAtTheCard(); }

}  // namespace convoya
