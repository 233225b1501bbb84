// SPDX-License-Identifier: GPL-3.0-or-later
// Includes that the check of system/ must refuse (this file is never compiled).
#include "../platform/Forms.h"
#include "system/ConsoleStream.h"
#include "ui/SetUnit.h"
#include <settings/Settings.h>
