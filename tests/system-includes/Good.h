// SPDX-License-Identifier: GPL-3.0-or-later
// Includes that the check of system/ lets pass (this file is never compiled).
#include "system/ConsoleStream.h"
#include <QWidget>
#include <sys/stat.h>
