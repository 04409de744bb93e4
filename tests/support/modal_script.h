#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

// Answers the modal windows that real widgets open, in the order expected: a message box gets a
// button pressed, any other dialog a callback. Unexpected modal windows fail the test. A callback
// may wait for windows that open on top of its dialog: they are answered by the next steps.
class ModalScript : public QObject {
    Q_OBJECT
public:
    ModalScript();

    // Expect a message box whose text starts with `text` and press `button`.
    ModalScript &answer(const QString &text, QMessageBox::StandardButton button);
    // Expect a dialog with this object name and act on it (the callback closes it).
    ModalScript &handle(const QString &objectName, std::function<void(QWidget *)> act);
    // Windows with this object name come and go by themselves (a progress dialog): they are let be,
    // whenever they show, and are no step.
    ModalScript &letBe(const QString &objectName);

    bool done() const { return m_steps.isEmpty(); }
    const QStringList &seen() const { return m_seen; }  // texts of the message boxes answered

private:
    struct Step {
        QString name;   // object name of a dialog, or empty for a message box
        QString text;
        QMessageBox::StandardButton button = QMessageBox::NoButton;
        std::function<void(QWidget *)> act;
    };
    void poll();

    QTimer m_timer;
    QList<Step> m_steps;
    QStringList m_seen;
    QList<QPointer<QWidget>> m_handled;  // answered, still open
    QStringList m_letBe;
};
