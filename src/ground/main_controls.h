#pragma once

#include "ground/bounded_text.h"

#include <QObject>
#include <QString>

// The state of the main window's controls, written by the logic and drawn by the window. Names
// are the controls' names. The logic calls notify() when it has finished a change.
class MainControls : public QObject {
    Q_OBJECT
public:
    enum class Colour { Black = 0, Red = 255 };

    struct Button {
        bool enabled = false;
        bool visible = true;
    };

    static constexpr qsizetype TxLimit = 2000;

    QString StatusLine;  // the status line, element 0 of the status box
    QString ClockLine;   // the clock field, element 1 of the status box
    QString LoggerIDBox;
    QString LoggerFW;
    QString LoggerTimeDate;
    Colour LoggerTimeDateColour = Colour::Black;
    QString LogQty;
    QString FTPFname;
    QString PathBox;
    QString ComBox;
    BoundedText TXText{TxLimit};
    QString RXText;
    qint64 RXTotal = 0;  // characters received up to RXText's last one, for a display that adds only what is new

    QString FetchLogsCaption = QStringLiteral("Download Logs");
    Button FetchLogs;
    Button LoggerStatusButton{true, true};
    Button ClearCMD;
    Button SyncTime;
    Button Gridbutton;  // also "View Plots" and "Export Readings…", which go with "View Logs"
    Button SaveSummary;
    Button SaveFile;
    Button OpenFile{true, true};
    Button SaveMenuItem;
    Button UndoErase{true, false};  // a menu item, hidden until an erase or a scan

    void notify() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};
