#pragma once
// Discora: the volume manager.

#include "discora/pack_index.h"
#include "discora/user_messages.h"
#include "discora/volume_manager.h"
#include "discora/volume_strings.h"
