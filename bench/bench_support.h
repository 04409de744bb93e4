#pragma once

// What the benchmarks share: an operator that answers file choices and reports any message, a
// median and a stopwatch.
#include "ground/operator.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

class BenchOperator final : public Operator {
public:
    QString openPath;  // the answer to every open dialog
    MsgButton messageBox(const QString &text, const QString &title, int) override
    {
        std::fprintf(stderr, "unexpected message: [%s] %s\n", qPrintable(title), qPrintable(text));
        return MsgButton::Ok;
    }
    void selectComPort() override {}
    void endProgram() override {}
    std::optional<QString> openFileDialog(const FileDialogRequest &) override { return openPath; }
    std::optional<QString> saveFileDialog(const FileDialogRequest &) override { return std::nullopt; }
};

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds that `f` takes.
template <typename F>
double timed(F f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}
