#pragma once

#include <QDialog>

#include "logview/log_cells.h"

class LogStore;
class LogTableModel;
class QPushButton;
class QTableView;

// "List of logs": the current log set as a table of decoded readings, built afresh at every
// opening and shown modally.
class GridForm : public QDialog {
    Q_OBJECT
public:
    // The smallest the window may get, in pixels (6525 x 4485 twips at 15 twips a pixel).
    static constexpr int MinWidth = 435;
    static constexpr int MinHeight = 299;

    GridForm(const LogStore &store, const MonthTable &months, QWidget *parent = nullptr);

    QTableView *grid() const { return m_grid; }
    LogTableModel *model() const { return m_model; }

private:
    LogTableModel *m_model;
    QTableView *m_grid;
};
