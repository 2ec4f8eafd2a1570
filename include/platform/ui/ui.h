#pragma once
// platform_ui: the Qt half of the platform layer.

#include "platform/ui/application.h"
#include "platform/ui/device_change.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/gdi_bitmap.h"
#include "platform/ui/gdi_context.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/image_list.h"
#include "platform/ui/message_box.h"
#include "platform/ui/messages.h"
#include "platform/ui/string_table.h"
#include "platform/ui/template_dialog.h"
