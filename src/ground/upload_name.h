#pragma once

#include <QDateTime>
#include <QString>

// The name under which a log set is saved for upload: "G0_" + yymmdd + hhmm of the PC clock at
// the moment it is built + "_" + logger ID + "_0_000.CSV".
QString uploadFileName(const QDateTime &now, const QString &loggerId);
