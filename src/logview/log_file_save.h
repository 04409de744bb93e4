#pragma once

#include <QString>

class LogStore;
class MainControls;
class Operator;
struct AppSettings;

// Saving the log store as a log file: one record per line, in store order, nothing added.
enum class SaveMode : short { Ask = 1, Direct = 2 };

// Ask mode: the operator picks the file, whose folder becomes the data folder. Direct mode: the
// file goes, without a question, into the data folder under the upload file name. `count` records
// are written (the store's count when negative); `written` gets the file's path. True when the
// file was written; failures have been told to the operator.
bool SaveLogFile(SaveMode mode, Operator &op, AppSettings &settings, const LogStore &store,
                 const MainControls &controls, int count = -1, QString *written = nullptr);
