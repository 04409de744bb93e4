#pragma once

#include "logview/log_cells.h"

#include <QAbstractTableModel>

class LogStore;

// The log table over the store: one row per record of the set (one empty row for an empty set),
// decoded only when the view asks for it, so that 15001 rows open at once. Every cell is centred.
// The model reads the store as it was when the model was made: the table is built afresh at
// every opening.
class LogTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    LogTableModel(const LogStore &store, const MonthTable &months, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The text of one cell, as the table shows it.
    QString cellText(int row, int column) const;

private:
    const LogRow &row(int r) const;

    const LogStore &m_store;
    MonthTable m_months;
    int m_rows;
    mutable int m_cachedRow = -1;  // the view asks for a row's cells one after another
    mutable LogRow m_cached;
};
