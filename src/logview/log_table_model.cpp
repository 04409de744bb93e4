/*
 * Qt table model over a copy of the store's records taken when the model is built, so later
 * changes to the store do not reach an open table. Row texts come from logRowTexts one row at a
 * time, when the view asks for them. The last row decoded is cached, since the view asks for the
 * cells of one row one after another. The model always reports at least one row, so an empty set
 * shows as a single empty row.
 */
#include "logview/log_table_model.h"

#include "logs/log_store.h"

LogTableModel::LogTableModel(const LogStore &store, const MonthTable &months, QObject *parent)
    : QAbstractTableModel(parent), m_months(months), m_rows(std::clamp<int>(store.count(), 1, LogStore::Capacity))
{
    // The records copied are clamped to 0..Capacity, so for an empty store this differs from
    // m_rows.
    const int count = std::clamp<int>(store.count(), 0, LogStore::Capacity);
    m_records.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        m_records.push_back(store.entry(i));
}

int LogTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

int LogTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : LogColumnCount; }

const LogRow &LogTableModel::row(int r) const
{
    // Only one decoded row is kept, and asking for any other row replaces it. The cache is mutable
    // so that the const view calls can fill it.
    if (r != m_cachedRow) {
        // Rows past the set (the one empty row of an empty set) show nothing.
        static const QString none;
        // row() is reached only through cellText's bounds check. A row past the records, which is
        // only row 0 of an empty set, is decoded from the static empty string, and logRowTexts
        // turns that into a fully empty row.
        const QString &record = size_t(r) < m_records.size() ? m_records[size_t(r)] : none;
        m_cached = logRowTexts(r, record, m_months);
        m_cachedRow = r;
    }
    return m_cached;
}

QString LogTableModel::cellText(int r, int column) const
{
    // Out-of-range cells give an empty text instead of reaching the cache.
    if (r < 0 || r >= m_rows || column < 0 || column >= LogColumnCount)
        return {};
    return row(r)[size_t(column)];
}

QVariant LogTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows || index.column() >= LogColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return cellText(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and unknown sections fall back to the base class's defaults.
    if (orientation != Qt::Horizontal || section < 0 || section >= LogColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return logColumnTitles()[size_t(section)];
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}
