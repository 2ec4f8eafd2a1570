#pragma once
// Discora: the volume manager.

#include "discora/user_messages.h"
#include "discora/volume_manager.h"
