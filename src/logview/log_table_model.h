#pragma once

#include "logview/log_cells.h"

#include <QAbstractTableModel>

#include <vector>

class LogStore;

// The log table: one row per record of the set (one empty row for an empty set), decoded only
// when the view asks for it, so that 15001 rows open at once. Every cell is centred.
// The table shows the set as it was when the model was made, even while a download or a scan
// changes the store behind the open window: the model keeps its own copy of the records (shared
// texts, so the copy costs no record bytes). The table is built afresh at every opening.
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

    std::vector<QString> m_records;  // the set at the moment the model was made
    MonthTable m_months;
    int m_rows;
    mutable int m_cachedRow = -1;  // the view asks for a row's cells one after another
    mutable LogRow m_cached;
};
