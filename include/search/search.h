#pragma once
// Search: disc searches, the postal database and the address recognizer.

#include "search/postal_database.h"
#include "search/disc_index.h"
#include "search/disc_searches.h"
#include "search/ex_addr.h"
#include "search/terrava_srch_exception.h"
