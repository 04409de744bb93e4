/*
 * Sets up each fuzz process once: fuzzFolder calls setUp on its first call, through a
 * function-local static, and setUp silences warnings, makes the application object and points HOME
 * and XDG_CONFIG_HOME into a scratch folder. LLVMFuzzerInitialize calls fuzzFolder before the
 * first input.
 */
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

QString setUp()
{
    qputenv("QT_LOGGING_RULES", "*.warning=false");
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);  // timers need one
    // On shared memory when there is some: every run writes files.
    static QTemporaryDir dir(QStringLiteral("/dev/shm/logger-fuzz-XXXXXX"));
    static QTemporaryDir fallback;
    // The default temporary folder is used when no folder could be made under /dev/shm.
    const QString root = dir.isValid() ? dir.path() : fallback.path();
    qputenv("HOME", QFile::encodeName(root));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    return root;
}

}  // namespace

QString fuzzFolder()
{
    static const QString root = setUp();
    return root;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzFolder();
    return 0;
}
