#pragma once

// The whole control layer in one include.

#include "platform/dui/control.h"
#include "platform/dui/dialog_builder.h"
#include "platform/dui/dialog_service.h"
#include "platform/dui/host_window.h"
#include "platform/dui/paint_manager.h"
