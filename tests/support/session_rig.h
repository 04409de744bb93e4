#pragma once

// The program's side of the logger conversation against the simulator, for tests of the session.
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "logger/logger_session.h"
#include "logger/serial_com_port.h"
#include "logs/log_store.h"

#include "logger_simulator.h"
#include "support/fixed_clock.h"
#include "support/scratch_home.h"
#include "support/scripted_operator.h"

#include <QTest>
#include <QTimer>

#include <functional>

// The program's side and the logger's side of one serial line, over a real pseudo-terminal.
struct SessionRig {
    static inline const QDateTime PcTime{QDate(2026, 2, 3), QTime(9, 5, 41)};

    explicit SessionRig(SimOptions options = {})
        : sim(std::move(options))
    {
        QString error;
        started = sim.start(&error);
        if (!started)
            qWarning("simulator: %s", qPrintable(error));
        settings.ComPortNumber = 1;
        settings.LoggerID = QStringLiteral("60000");
        settings.PortDevices.insert(1, sim.devicePath());
        session.replyTimer().setInterval(60'000);  // tests drive the reply timer by hand
        QObject::connect(&controls, &MainControls::changed, &controls, [this] {
            if (shownStatus.isEmpty() || shownStatus.last() != controls.StatusLine)
                shownStatus.append(controls.StatusLine);
        });
    }

    bool waitFor(const std::function<bool()> &condition, int ms = 10'000)
    {
        return QTest::qWaitFor(condition, ms);
    }

    // A status scan that runs to its end.
    bool scan()
    {
        session.LoggerStatusButton_Click();
        return waitFor([&] { return controls.StatusLine == QLatin1String("Scanning Complete."); });
    }

    // A scan of a silent logger, up to the expiry that asks the operator.
    void silentScanUpToTheQuestion()
    {
        sim.setSilent(true);
        session.LoggerStatusButton_Click();
        for (int i = 0; i < 4; ++i)
            session.ReplyTimeout_Timer();
    }

    // A download that follows an earlier one first leaves the line to its late answers, for as
    // many reply periods as the program waits for them (the reply timer is driven here).
    bool lateAnswersPass()
    {
        if (!waitFor([&] { return session.waitingForLateAnswers(); }))
            return false;
        for (int period = 0; period < LoggerSession::LatePeriods; ++period) {
            clock.advance(LoggerSession::ReplyInterval);
            session.ReplyTimeout_Timer();
        }
        return !session.waitingForLateAnswers();
    }

    // From now on every wait for late answers is passed as soon as it begins, as the reply timer
    // would pass it (for tests of what comes after such a wait, as the check before an erase).
    void passLateAnswersAlways()
    {
        QObject::connect(&latePasser, &QTimer::timeout, &latePasser, [this] {
            if (session.waitingForLateAnswers())
                lateAnswersPass();
        });
        latePasser.start(5);
    }

    bool downloaded()
    {
        const bool done = waitFor([&] { return controls.StatusLine == QLatin1String("Loading Complete"); }, 60'000);
        if (!done)
            qWarning() << "status lines:" << shownStatus.mid(0, 8) << shownStatus.mid(shownStatus.size() - 8)
                       << "sent:" << controls.TXText.text().right(200);
        return done;
    }

    void verifyStored(int count)
    {
        QCOMPARE(int(store.count()), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(store.entry(i).toLatin1(), sim.records()[size_t(i)]);
    }

    // The logger's first n records as lines of a log file.
    QByteArray recordLines(int n) const
    {
        QByteArray lines;
        for (int i = 0; i < n; ++i)
            lines += sim.records()[size_t(i)] + "\r\n";
        return lines;
    }

    // Every status line shown, in order.
    QStringList statusLines()
    {
        return shownStatus;
    }

    ScratchHome home;
    LoggerSimulator sim;
    bool started = false;
    QTimer latePasser;
    AppSettings settings;
    SerialComPort port{[this](int n) { return settings.comPortDevice(n); }};
    ScriptedOperator op;
    FixedClock clock{PcTime};
    LogStore store;
    MainControls controls;
    LoggerSession session{port, op, clock, settings, store, controls};
    QStringList shownStatus;
};
