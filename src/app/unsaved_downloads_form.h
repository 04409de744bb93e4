#pragma once

#include "logs/download_journal.h"

#include <QDialog>
#include <QList>

class QPushButton;
class QTreeWidget;
class UnsavedDownloads;

// "Unsaved downloads": the downloads never saved to a file, one row each (logger, logs, when,
// complete or broken off), with Recover, Save to a Folder and Delete for the row chosen. It draws
// the list and hands the buttons to UnsavedDownloads.
class UnsavedDownloadsForm : public QDialog {
    Q_OBJECT
public:
    explicit UnsavedDownloadsForm(UnsavedDownloads &unsaved, QWidget *parent = nullptr);

    // Reads the list again (after every action, since another running program may change it too).
    void refresh();
    const QList<JournalInfo> &shown() const { return m_shown; }

private:
    std::optional<JournalInfo> chosen() const;
    void updateButtons();

    UnsavedDownloads &m_unsaved;
    QList<JournalInfo> m_shown;
    QTreeWidget *m_list;
    QPushButton *m_recover;
    QPushButton *m_save;
    QPushButton *m_delete;
};
