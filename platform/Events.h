// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Event binding: each form lists, in one table, which of its methods handles which event of
// which control. Member-function pointers, so a misspelt handler does not compile.

#include <QObject>
#include <functional>

using TObject = QObject;

// Runs a handler; an exception that escapes it is reported in a message window and the
// message loop goes on.
void DispatchEvent(const std::function<void()>& handler) noexcept;

// Connects the control's event to form->handler, passing the control as the sender.
template <class Control, class Signal, class Form>
void Bind(Control* control, Signal event, Form* form, void (Form::*handler)(TObject*))
{
    QObject::connect(control, event, form, [control, form, handler] {
        DispatchEvent([&] { (form->*handler)(control); });
    });
}
