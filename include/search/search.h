#pragma once
// Search: disc searches, the postal database and the address recognizer, behind the disc search
// engine and the postal database engine; its result types and its exception.

#include "search/search_results.h"
#include "search/terrava_srch.h"
#include "search/terrava_srch_exception.h"
#include "search/vexa_srch.h"
