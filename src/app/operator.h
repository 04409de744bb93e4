#pragma once

#include "app/message_box.h"

#include <QString>

// Everything the logic asks of the person at the keyboard. The windows answer with real dialogs;
// tests answer from a script, so the logic runs headless.
class Operator {
public:
    virtual ~Operator() = default;

    // A modal message box; returns the button pressed.
    virtual MsgButton messageBox(const QString &text, const QString &title, int style) = 0;
};
