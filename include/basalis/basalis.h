#pragma once
// Basalis: the common display and storage library.

#include "basalis/archive.h"
#include "basalis/file.h"
#include "basalis/file_exception.h"
