#pragma once
// Basalis: the common display and storage library.

#include "basalis/archive.h"
#include "basalis/dibits.h"
#include "basalis/draw_dib.h"
#include "basalis/file.h"
#include "basalis/file_exception.h"
#include "basalis/map_trans_wnd.h"
#include "basalis/registry.h"
#include "basalis/tra_gra_dc.h"
#include "basalis/users_data_window.h"
