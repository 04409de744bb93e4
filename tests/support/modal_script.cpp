#include "modal_script.h"

#include <QApplication>
#include <QAbstractButton>
#include <QTest>

ModalScript::ModalScript()
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
    m_timer.start();
}

ModalScript &ModalScript::answer(const QString &text, QMessageBox::StandardButton button)
{
    m_steps.append({QString(), text, button, {}});
    return *this;
}

ModalScript &ModalScript::handle(const QString &objectName, std::function<void(QWidget *)> act)
{
    m_steps.append({objectName, QString(), QMessageBox::NoButton, std::move(act)});
    return *this;
}

ModalScript &ModalScript::letBe(const QString &objectName)
{
    m_letBe.append(objectName);
    return *this;
}

void ModalScript::poll()
{
    // A window counts as handled while it stays open; shown again later, it is a new step.
    m_handled.removeIf([](const QPointer<QWidget> &w) { return !w || !w->isVisible(); });
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || m_handled.contains(modal) || m_letBe.contains(modal->objectName()))
        return;
    auto *box = qobject_cast<QMessageBox *>(modal);
    const QString what = box ? box->text() : modal->objectName();
    if (m_steps.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected modal window: ") + what), __FILE__, __LINE__);
        if (box)
            box->reject();
        else if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        return;
    }
    const Step step = m_steps.takeFirst();
    m_handled.append(modal);
    if (box) {
        m_seen.append(box->text());
        if (!step.name.isEmpty() || !box->text().startsWith(step.text) || !box->button(step.button)) {
            QTest::qFail(qPrintable(QStringLiteral("unexpected message box: ") + box->text()), __FILE__, __LINE__);
            box->reject();
            return;
        }
        box->button(step.button)->click();
        return;
    }
    if (modal->objectName() != step.name) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected dialog: ") + modal->objectName()), __FILE__, __LINE__);
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        return;
    }
    // Acted on from a timer of its own: this poll timer does not fire again while one of its own
    // calls runs, and an act may wait for windows that open on top of its dialog.
    QTimer::singleShot(0, this, [act = step.act, dialog = QPointer<QWidget>(modal)] {
        if (dialog)
            act(dialog);
    });
}
