// The program's logic without its windows, in a process of its own, driven line by line over its
// standard input and output, so that a test can kill it at any moment and start it again.
//
// Out: "READY" after loading; "STATUS\t<line>" at every change of the status line; every question
// as "ASK\t<title>\t<style>\t<text>" (carriage returns as "\r"), then the answer is read from the
// input ("Yes", "No", "Ok", "Cancel", "Retry", "Save", "Discard"); a save dialog as "SAVEAS", then
// the path is read (an empty line cancels); "SAVED" or "NOT SAVED" after a save; "END" when the
// program ends; the list of unsaved downloads as "UNSAVED\t<n>" and a line "SET\t<i>\t<what>" for
// each, then "recover <i>", "save <i>", "delete <i>" or "close" is read.
// In, between questions: "scan", "download", "abort", "save", "upload" (File to Server), "new",
// "unsaved" (File > Unsaved Downloads), "quit".
// Option --file-size-limit N: no file may grow past N bytes, as on a full disk.
#include "ground/clock.h"
#include "app/main_form_logic.h"
#include "ground/process_setup.h"
#include "ground/operator.h"
#include "app/unsaved_downloads.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void put(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, bytes.constData(), size_t(bytes.size()));
}

// One line from the input, read a byte at a time so that nothing is held back from the notifier.
QString takeLine()
{
    QByteArray line;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n <= 0)
            std::_Exit(3);  // the test went away
        if (c == '\n')
            return QString::fromUtf8(line);
        line += c;
    }
}

class LineOperator final : public Operator {
public:
    MsgButton messageBox(const QString &text, const QString &title, int style) override
    {
        QString shown = text;
        shown.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
        put(QStringLiteral("ASK\t%1\t%2\t%3").arg(title).arg(style).arg(shown));
        const QString answer = takeLine();
        for (MsgButton b : {MsgButton::Ok, MsgButton::Cancel, MsgButton::Abort, MsgButton::Retry, MsgButton::Ignore,
                            MsgButton::Yes, MsgButton::No, MsgButton::Save, MsgButton::Discard})
            if (answer.compare(buttonName(b), Qt::CaseInsensitive) == 0)
                return b;
        return MsgButton::Cancel;
    }
    void selectComPort() override {}
    void showUnsavedDownloads() override
    {
        const QList<JournalInfo> sets = UnsavedDownloads::list();
        put(QStringLiteral("UNSAVED\t%1").arg(sets.size()));
        for (qsizetype i = 0; i < sets.size(); ++i)
            put(QStringLiteral("SET\t%1\t%2").arg(i).arg(UnsavedDownloads::describe(sets[i])));
        const QStringList command = takeLine().split(QLatin1Char(' '));
        const qsizetype i = command.value(1).toInt();
        if (command.size() != 2 || i < 0 || i >= sets.size())
            return;
        if (command[0] == QLatin1String("recover"))
            logic->unsaved.recover(sets[i]);
        else if (command[0] == QLatin1String("save"))
            logic->unsaved.save(sets[i]);
        else if (command[0] == QLatin1String("delete"))
            logic->unsaved.remove(sets[i]);
    }
    MainFormLogic *logic = nullptr;
    void endProgram() override
    {
        put(QStringLiteral("END"));
        std::exit(0);
    }
    std::optional<QString> openFileDialog(const FileDialogRequest &) override { return QString(); }
    std::optional<QString> saveFileDialog(const FileDialogRequest &) override
    {
        put(QStringLiteral("SAVEAS"));
        const QString path = takeLine();
        if (path.isEmpty())
            return std::nullopt;
        return path;
    }
};

}  // namespace

int main(int argc, char *argv[])
{
    setUpProcess();  // as the programs do: the limit below is not softened by the test
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--file-size-limit")); at > 0 && at + 1 < args.size()) {
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = args[at + 1].toULong();
        setrlimit(RLIMIT_FSIZE, &limit);
    }

    LineOperator op;
    SystemClock clock;
    MainFormLogic logic(op, clock);
    op.logic = &logic;
    NoKeyring noKeyring;
    logic.keyring = &noKeyring;
    QString shown;
    QObject::connect(&logic.controls, &MainControls::changed, &app, [&] {
        if (logic.controls.StatusLine != shown) {
            shown = logic.controls.StatusLine;
            put(QStringLiteral("STATUS\t") + shown);
        }
    });
    if (!logic.Form_Load())
        return 0;
    put(QStringLiteral("READY"));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        input.setEnabled(false);  // a question asked below reads its own answer
        const QString command = takeLine();
        if (command == QLatin1String("scan"))
            logic.session.LoggerStatusButton_Click();
        else if (command == QLatin1String("download") || command == QLatin1String("abort"))
            logic.session.FetchLogs_Click();
        else if (command == QLatin1String("save"))
            put(logic.SaveMenuItem_Click() ? QStringLiteral("SAVED") : QStringLiteral("NOT SAVED"));
        else if (command == QLatin1String("upload"))
            logic.FileToServer_Click();
        else if (command == QLatin1String("new"))
            logic.files.NewButton_Click();
        else if (command == QLatin1String("unsaved"))
            logic.UnsavedDownloads_Click();
        else if (command == QLatin1String("quit"))
            logic.QuitButton_Click();
        put(QStringLiteral("DONE\t") + command);
        input.setEnabled(true);
    });
    return QCoreApplication::exec();
}
