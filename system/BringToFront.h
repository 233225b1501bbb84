// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bringing a top-level window to the user.

class QWidget;

// Raises and activates a top-level window (where the window system allows raising).
void BringToFront(QWidget* window);
