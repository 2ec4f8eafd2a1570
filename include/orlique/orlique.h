#pragma once
// OrliqueServices: the main program's members that the libraries call back.

#include "orlique/app_services.h"
#include "orlique/map_doc.h"
