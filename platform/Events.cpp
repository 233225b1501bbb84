// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Events.h"

#include "platform/Exception.h"
#include "platform/Messages.h"

// Runs event handlers and turns what escapes them into a message window, so that one failing
// handler does not end the program.
void ReportException(const std::exception& e)
{
    // Message is already a QString, so no byte decoding is needed.
    if (auto* own = dynamic_cast<const Exception*>(&e))
        ShowMessage(own->Message);
    else
        ShowMessage(QString::fromLocal8Bit(e.what()));
}

void DispatchEvent(const std::function<void()>& handler) noexcept
{
    try {
        handler();
    } catch (const std::exception& e) {
        ReportException(e);
    } catch (...) {
        ShowMessage(QStringLiteral("Unknown error"));
    }
}
