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

    // The COM port choice, shown modally; a confirmed choice updates the port number in the
    // settings and in memory.
    virtual void selectComPort() = 0;

    // Ends the program at once, without a question and without saving.
    virtual void endProgram() = 0;
};
