/*
 * Builds the Unsaved downloads dialog and keeps its rows matching UnsavedDownloads::list().
 * m_shown holds the journals in row order, chosen maps the selected row back to its JournalInfo,
 * and each button passes that entry to UnsavedDownloads. A successful Recover closes the dialog
 * with accept; Save and Delete leave it open and read the list again whatever their outcome.
 */
#include "app/unsaved_downloads_form.h"

#include "app/unsaved_downloads.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

UnsavedDownloadsForm::UnsavedDownloadsForm(UnsavedDownloads &unsaved, QWidget *parent)
    : QDialog(parent), m_unsaved(unsaved), m_list(new QTreeWidget(this)),
      m_recover(new QPushButton(QStringLiteral("&Recover"), this)),
      m_save(new QPushButton(QStringLiteral("&Save to a Folder…"), this)),
      m_delete(new QPushButton(QStringLiteral("&Delete…"), this))
{
    setObjectName(QStringLiteral("UnsavedDownloads"));
    setWindowTitle(QStringLiteral("Unsaved downloads"));
    m_list->setObjectName(QStringLiteral("UnsavedList"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("Logger"), QStringLiteral("Logs"), QStringLiteral("Downloaded"),
                             QStringLiteral("State")});
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_recover->setObjectName(QStringLiteral("Recover"));
    m_save->setObjectName(QStringLiteral("SaveToFolder"));
    m_delete->setObjectName(QStringLiteral("Delete"));
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("Close"));

    auto *note = new QLabel(QStringLiteral("These downloads were never saved to a file. Their logs stay here until "
                                           "they are saved or deleted."),
                            this);
    note->setWordWrap(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_recover);
    buttons->addWidget(m_save);
    buttons->addWidget(m_delete);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    resize(620, 300);

    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &UnsavedDownloadsForm::updateButtons);
    connect(m_recover, &QPushButton::clicked, this, [this] {
        // On success the dialog is accepted; on failure, or with no row chosen, the list is read
        // again.
        if (const auto info = chosen(); info && m_unsaved.recover(*info))
            accept();  // the set is in the main window now
        else
            refresh();
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (const auto info = chosen())
            m_unsaved.save(*info);
        refresh();
    });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (const auto info = chosen())
            m_unsaved.remove(*info);
        refresh();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    refresh();
}

void UnsavedDownloadsForm::refresh()
{
    // The chosen journal is remembered by path before the list is rebuilt, so the same download
    // stays selected even when its row moves or others come and go.
    const QString selected = chosen() ? chosen()->path : QString();
    m_shown = UnsavedDownloads::list();
    m_list->clear();
    for (const JournalInfo &info : m_shown) {
        auto *item = new QTreeWidgetItem(m_list);
        item->setText(0, info.loggerId);
        item->setText(1, QString::number(info.records));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(2, QLocale::system().toString(info.started, QLocale::ShortFormat));
        item->setText(3, info.complete ? QStringLiteral("complete") : QStringLiteral("broken off"));
        item->setToolTip(0, UnsavedDownloads::describe(info));
        if (info.path == selected)
            item->setSelected(true);
    }
    // When the old selection is gone (saved, deleted or never set), the first row is chosen, so
    // the buttons stay usable whenever any row exists.
    if (m_list->selectedItems().isEmpty() && m_list->topLevelItemCount() > 0)
        m_list->topLevelItem(0)->setSelected(true);
    updateButtons();
}

std::optional<JournalInfo> UnsavedDownloadsForm::chosen() const
{
    const QList<QTreeWidgetItem *> items = m_list->selectedItems();
    if (items.isEmpty())
        return std::nullopt;
    const int row = m_list->indexOfTopLevelItem(items.first());
    // Rows and m_shown are filled together in refresh, so the row index addresses m_shown; an
    // index outside it gives nothing.
    if (row < 0 || row >= m_shown.size())
        return std::nullopt;
    return m_shown[row];
}

void UnsavedDownloadsForm::updateButtons()
{
    // The buttons are enabled only while a selected row maps to a journal.
    const bool any = chosen().has_value();
    m_recover->setEnabled(any);
    m_save->setEnabled(any);
    m_delete->setEnabled(any);
}
