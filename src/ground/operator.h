#pragma once

#include "ground/message_box.h"

#include <QString>

#include <optional>

// Option flags of a file dialog request, with the values the callers were written against.
namespace FileDialogFlag {
constexpr int OverwritePrompt = 0x2;
constexpr int HideReadOnly = 0x4;
constexpr int PathMustExist = 0x800;
constexpr int FileMustExist = 0x1000;
constexpr int CreatePrompt = 0x2000;
constexpr int Explorer = 0x80000;
constexpr int LongNames = 0x200000;
}  // namespace FileDialogFlag

struct FileDialogRequest {
    QString filter;       // "description|pattern" pairs joined by "|"
    int flags = 0;        // FileDialogFlag values
    int filterIndex = 1;  // 1 is the first filter
    QString title;
    QString initialDir;
    QString fileName;     // proposed name
    bool cancelError = false;  // a cancel is reported as an error, not as an empty name
};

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

    // The list of downloads never saved to a file, shown modally where there is a window to show it
    // in; a run without windows has nothing to show it in.
    virtual void showUnsavedDownloads() {}

    // Ends the program at once, without a question and without saving.
    virtual void endProgram() = 0;

    // File choice. Returns the full path; on cancel the empty text, or nothing at all when the
    // request asks for a cancel to be an error.
    virtual std::optional<QString> openFileDialog(const FileDialogRequest &request) = 0;
    virtual std::optional<QString> saveFileDialog(const FileDialogRequest &request) = 0;

    // Folder choice (the request's title and initialDir). Nothing on cancel, and where nobody is
    // there to choose.
    virtual std::optional<QString> chooseFolder(const FileDialogRequest &request)
    {
        Q_UNUSED(request);
        return std::nullopt;
    }

    // How far a long task has come: `done` of `total` steps, `text` saying what it is at. False when
    // the operator asked to stop it; the task stops at its next step and calls endProgress(), which
    // takes the progress away. A run without windows shows nothing and never stops.
    virtual bool showProgress(const QString &title, const QString &text, int done, int total)
    {
        Q_UNUSED(title);
        Q_UNUSED(text);
        Q_UNUSED(done);
        Q_UNUSED(total);
        return true;
    }
    virtual void endProgress() {}
};
