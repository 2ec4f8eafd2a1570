#pragma once
// Search: disc searches, the postal database and the address recognizer. What callers outside
// the library see so far is its exception; the searches themselves are reached through the disc
// search engine once it is built.

#include "search/terrava_srch_exception.h"
