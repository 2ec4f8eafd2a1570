#pragma once
// Tulbase: exceptions, locks, allocators, shared strings, clipping by rectangle and line and
// polygon queries (namespace tul).

#include "tulbase/block_allocator.h"
#include "tulbase/clip.h"
#include "tulbase/crisec.h"
#include "tulbase/exceptions.h"
#include "tulbase/fixed_block_allocator.h"
#include "tulbase/geometry.h"
#include "tulbase/message.h"
#include "tulbase/mutex.h"
#include "tulbase/query.h"
#include "tulbase/round_mode.h"
#include "tulbase/seq_block_allocator.h"
#include "tulbase/str_holder.h"
