/*
 * Carries the program's operator calls out with Qt widgets: message boxes, file and folder
 * dialogs, and a progress dialog. A style integer is split into icon and buttons by messageIcon
 * and messageButtons and mapped to QMessageBox values, and the pressed button is mapped back to
 * MsgButton. Optional hooks (autoAnswer, autoSaveFile and the on… callbacks) are used first when
 * set, so a caller can answer without any dialog. Filter strings of the form
 * "description|pattern|…" become Qt name filters through qtFileFilters.
 */
#include "app/widget_operator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>

namespace {

QMessageBox::Icon qtIcon(int style)
{
    switch (messageIcon(style)) {
    case MsgIcon::Critical: return QMessageBox::Critical;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::Exclamation: return QMessageBox::Warning;
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::None: break;
    }
    // An icon style outside the listed cases also ends here, with no icon.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons qtButtons(int style)
{
    switch (messageButtons(style)) {
    case MsgButtons::Ok: return QMessageBox::Ok;
    case MsgButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case MsgButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MsgButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    case MsgButtons::SaveDiscardCancel: return QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// The logic's texts break their lines with CR.
QString shownText(const QString &text)
{
    // "\r\n" is replaced first, so a CR LF pair becomes one line break rather than two.
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

MsgButton fromQt(int button)
{
    switch (button) {
    case QMessageBox::Ok: return MsgButton::Ok;
    case QMessageBox::Abort: return MsgButton::Abort;
    case QMessageBox::Retry: return MsgButton::Retry;
    case QMessageBox::Ignore: return MsgButton::Ignore;
    case QMessageBox::Yes: return MsgButton::Yes;
    case QMessageBox::No: return MsgButton::No;
    case QMessageBox::Save: return MsgButton::Save;
    case QMessageBox::Discard: return MsgButton::Discard;
    default: return MsgButton::Cancel;  // also the close box
    }
}

}  // namespace

QStringList qtFileFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts are taken in pairs of description and pattern, and a trailing unpaired part is
    // ignored. Example: "Text files|*.txt;*.csv|All|*.*" gives "Text files (*.txt *.csv)" and "All
    // (*.*)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        const QString given = parts[i + 1].trimmed();
        const QString pattern = QString(given).replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the last parentheses. A description that already ends with its
        // pattern in brackets keeps its text and gets no second copy; only the separators become
        // the blanks that Qt reads.
        bool shown = false;
        for (const QString &form : {given, pattern}) {
            const QString bracketed = QLatin1Char('(') + form + QLatin1Char(')');
            if (description.endsWith(bracketed)) {
                description.chop(bracketed.size());
                shown = true;
                break;
            }
        }
        // Example: description "Logs (*.log)" with pattern "*.log" is chopped to "Logs " and
        // rebuilt as "Logs (*.log)"; the space left before the chopped bracket is why no second
        // blank is added.
        filters.append(description + (shown ? QStringLiteral("(") : QStringLiteral(" (")) + pattern + QLatin1Char(')'));
    }
    return filters;
}

MsgButton WidgetOperator::messageBox(const QString &text, const QString &title, int style)
{
    if (autoAnswer)
        if (const std::optional<MsgButton> answer = autoAnswer(text, title, style))
            return *answer;
    // Without an auto answer the box is modal: exec returns only once a button or the close box is
    // pressed.
    QMessageBox box(qtIcon(style), title, shownText(text), qtButtons(style), m_parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    return fromQt(box.exec());
}

WidgetOperator::~WidgetOperator() { delete m_progress; }

void WidgetOperator::selectComPort()
{
    if (onSelectComPort)
        onSelectComPort();
}

void WidgetOperator::showUnsavedDownloads()
{
    if (onShowUnsavedDownloads)
        onShowUnsavedDownloads();
}

void WidgetOperator::endProgram()
{
    // Without an onEndProgram hook the process exits at once with status 0.
    if (onEndProgram)
        onEndProgram();
    else
        std::exit(0);
}

std::optional<QString> WidgetOperator::openFileDialog(const FileDialogRequest &request)
{
    return fileDialog(request, false);
}

std::optional<QString> WidgetOperator::saveFileDialog(const FileDialogRequest &request)
{
    if (autoSaveFile)
        return autoSaveFile(request);
    return fileDialog(request, true);
}

std::optional<QString> WidgetOperator::chooseFolder(const FileDialogRequest &request)
{
    QFileDialog dialog(m_parent, request.title, request.initialDir);
    dialog.setObjectName(QStringLiteral("DialogBox"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

bool WidgetOperator::showProgress(const QString &title, const QString &text, int done, int total)
{
    if (!m_progress) {
        m_progress = new QProgressDialog(m_parent);
        m_progress->setObjectName(QStringLiteral("ProgressDialog"));
        m_progress->setWindowTitle(title);
        m_progress->setWindowModality(Qt::WindowModal);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        m_progress->setMinimumDuration(0);
        m_progress->show();
    }
    m_progress->setLabelText(shownText(text));
    // A total of zero or less is shown as a range of 1 and done is clamped to it, so the bar never
    // passes its end; with autoClose and autoReset off, the dialog stays up at the maximum until
    // endProgress.
    m_progress->setMaximum(std::max(total, 1));
    m_progress->setValue(std::min(done, std::max(total, 1)));
    // The task runs on this thread: the dialog is drawn, and its Cancel pressed, here.
    QCoreApplication::processEvents();
    return !m_progress->wasCanceled();
}

void WidgetOperator::endProgress()
{
    delete m_progress;
}

std::optional<QString> WidgetOperator::fileDialog(const FileDialogRequest &request, bool save)
{
    QFileDialog dialog(m_parent, request.title, request.initialDir);
    dialog.setObjectName(QStringLiteral("DialogBox"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    const bool mustExist = request.flags & FileDialogFlag::FileMustExist;
    dialog.setFileMode(save || !mustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save && !(request.flags & FileDialogFlag::OverwritePrompt))
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = qtFileFilters(request.filter);
    dialog.setNameFilters(filters);
    // filterIndex counts from 1, matching the first pair of the filter string; out of range, Qt's
    // default filter stays.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    const QString firstPattern = request.filter.section(QLatin1Char('|'), 1, 1);
    // Only a single plain "*.ext" as the first pattern becomes the default suffix: "*.log" gives
    // "log", while "*.*" or "*.a;*.b" give none.
    if (save && firstPattern.startsWith(QStringLiteral("*.")) && firstPattern.count(QLatin1Char('*')) == 1)
        dialog.setDefaultSuffix(firstPattern.mid(2));
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);

    for (;;) {
        // Cancelling returns nothing when the request sets cancelError, and an empty path
        // otherwise.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            if (request.cancelError)
                return std::nullopt;
            return QString();
        }
        const QString path = QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
        const QFileInfo info(path);
        // A rejected path reopens the same dialog, until the operator gives an acceptable path or
        // cancels.
        if ((request.flags & FileDialogFlag::PathMustExist) && !info.absoluteDir().exists()) {
            messageBox(QStringLiteral("%1\rPath does not exist.\rCheck the path and try again.").arg(path),
                       request.title, 48);
            continue;
        }
        if (save && (request.flags & FileDialogFlag::CreatePrompt) && !info.exists()
            && messageBox(QStringLiteral("%1\rThis file does not exist.\rDo you want to create it?").arg(path),
                          request.title, 52) != MsgButton::Yes)
            continue;
        return path;
    }
}
