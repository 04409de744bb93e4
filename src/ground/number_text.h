#pragma once

#include <QString>

// Numbers shown to the operator (text boxes, cells, messages) are in the plain form: the shortest
// decimal text with "." as the decimal point and one leading blank before a value that is not
// negative (" 120", "-22.07"). Inside logger commands the blank is dropped ("120").

QString plainNumber(qint64 value);
void appendPlainNumber(QString &to, qint64 value);  // the same, added to a text
QString plainNumber(double value);

// A count of logs in a message: "1 log", "57 logs".
QString logsText(qint64 n);

// A non-negative count as it stands in a logger command: decimal, no blank, no sign.
QString commandNumber(qint64 value);
void appendCommandNumber(QString &to, qint64 value);

// The numeric value at the start of a text: leading blanks skipped, then the longest decimal
// number (optional sign, digits, optional fraction); 0 when there is none. "12abc" gives 12.
double numericValue(const QString &text);
