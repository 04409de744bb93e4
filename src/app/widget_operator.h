#pragma once

#include "ground/operator.h"

#include <QPointer>

#include <functional>

class QProgressDialog;
class QWidget;

// The operator seam on real dialogs: message boxes by style, file dialogs, and the hooks for the
// COM port choice and the end of the program.
class WidgetOperator final : public Operator {
public:
    explicit WidgetOperator(QWidget *parent) : m_parent(parent) {}
    ~WidgetOperator() override;
    WidgetOperator(const WidgetOperator &) = delete;
    WidgetOperator &operator=(const WidgetOperator &) = delete;

    MsgButton messageBox(const QString &text, const QString &title, int style) override;
    void selectComPort() override;
    void showUnsavedDownloads() override;
    void endProgram() override;
    std::optional<QString> openFileDialog(const FileDialogRequest &request) override;
    std::optional<QString> saveFileDialog(const FileDialogRequest &request) override;
    std::optional<QString> chooseFolder(const FileDialogRequest &request) override;
    // A progress dialog over the window, modal to it: its Cancel asks the task to stop.
    bool showProgress(const QString &title, const QString &text, int done, int total) override;
    void endProgress() override;

    std::function<void()> onSelectComPort;
    std::function<void()> onShowUnsavedDownloads;
    std::function<void()> onEndProgram;  // by default the process ends at once
    // When set and it gives an answer, no box is shown (the demo run answers by itself).
    std::function<std::optional<MsgButton>(const QString &text, const QString &title, int style)> autoAnswer;
    // When set, save dialogs are answered by it instead of being shown.
    std::function<std::optional<QString>(const FileDialogRequest &request)> autoSaveFile;

private:
    std::optional<QString> fileDialog(const FileDialogRequest &request, bool save);

    QWidget *m_parent;
    QPointer<QProgressDialog> m_progress;
};

// "desc|pattern|desc|pattern" to Qt's "desc (pattern)" filters.
QStringList qtFileFilters(const QString &filter);
