/*
 * Writes the log store's records to a CSV file, either straight into the data folder under the
 * upload file name or at a path the operator picks in a save dialog. A dialog choice also updates
 * the data folder, both in the settings file and in the `settings` passed in. The records go out
 * one line each through a FileChannel, and writing stops at the first failed line. A failed write
 * or close is reported to the operator in a message box and gives false.
 */
#include "logview/log_file_save.h"

#include "ground/globals.h"
#include "ground/main_controls.h"
#include "ground/operator.h"
#include "ground/settings_file.h"
#include "logs/file_channel.h"
#include "logs/log_store.h"
#include "logs/path_folder.h"

bool SaveLogFile(SaveMode mode, Operator &op, AppSettings &settings, const LogStore &store,
                 const MainControls &controls, int records, QString *written)
{
    QString target;
    // Folder and file name are joined as plain text with nothing put between them.
    if (mode == SaveMode::Direct) {
        target = settings.DataPath + controls.FTPFname;
    } else {
        FileDialogRequest request;
        request.filter = QStringLiteral("TW Logger File (*.csv)|*.csv");
        request.flags = FileDialogFlag::OverwritePrompt | FileDialogFlag::HideReadOnly
                      | FileDialogFlag::PathMustExist | FileDialogFlag::CreatePrompt | FileDialogFlag::Explorer
                      | FileDialogFlag::LongNames;
        request.filterIndex = 1;
        request.title = QStringLiteral("Save TW Logger CSV File");
        request.fileName = controls.FTPFname;
        request.cancelError = true;
        request.initialDir = settings.DataPath;
        const std::optional<QString> chosen = op.saveFileDialog(request);
        if (!chosen)
            return false;  // cancelled: nothing written, nothing said
        target = *chosen;
        // Only a non-empty path whose folder can be read changes the data folder. The setting and
        // the in-memory DataPath both change, so a later Direct save goes to the folder just
        // chosen.
        if (!target.isEmpty()) {
            const QString folder = folderOfPath(target);
            if (!folder.isEmpty()) {
                WriteSetting(QStringLiteral("DEFAULT"), QStringLiteral("path"), folder);
                settings.DataPath = folder;
            }
        }
    }

    FileChannel file(op);
    if (!file.OpenOutputFile(target))
        return false;
    // Every record of the set, one or more; never past the store's last entry.
    const int count = std::min<int>(records < 0 ? store.count() : records, LogStore::Capacity);
    bool ok = true;
    // The `ok` test ends the loop at the first line that fails to write.
    for (int i = 0; i < count && ok; ++i) {
        file.FileLine = store.entry(i);
        ok = file.WriteFileLine();
    }
    // After a failed write the close drops the new file, so the old one stays as it was.
    const bool closed = file.CloseFile();
    // A write failure and a close failure give the same message.
    if (!ok || !closed) {
        op.messageBox(QStringLiteral("Error Writing to File!!"), QStringLiteral("FILE WRITE ERROR"),
                      MessageStyle::Critical);
        return false;
    }
    // The path is handed back only on success, so `written` is left untouched on every false
    // return.
    if (written)
        *written = target;
    return true;
}
