#pragma once
// Search: disc searches, the postal database and the address recognizer. What callers outside
// the library see: its exception and the postal database engine; the disc searches are reached
// through the disc search engine.

#include "search/terrava_srch_exception.h"
#include "search/vexa_srch.h"
