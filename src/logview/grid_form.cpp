/*
 * Builds the modal "List of logs" dialog. A LogTableModel over the store and the month table feeds
 * a QTableView that selects whole rows, and a Close button accepts the dialog.
 */
#include "logview/grid_form.h"

#include "logview/log_table_model.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

GridForm::GridForm(const LogStore &store, const MonthTable &months, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GridForm"));
    setWindowTitle(QStringLiteral("List of logs"));
    setModal(true);
    setMinimumSize(MinWidth, MinHeight);

    // The model and the view take the dialog as their parent, so they are deleted with it.
    m_model = new LogTableModel(store, months, this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("LogGrid"));
    m_grid->setModel(m_model);
    m_grid->verticalHeader()->hide();  // the "Log" column numbers the rows
    // Rows keep one fixed height, while the operator can still resize the columns.
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    QFont bold = m_grid->horizontalHeader()->font();
    bold.setBold(true);
    m_grid->horizontalHeader()->setFont(bold);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setAlternatingRowColors(true);
    m_grid->setWordWrap(false);

    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(buttons);
    // The starting size, 1100 x 560, is above the 435 x 299 minimum.
    resize(1100, 560);
}
