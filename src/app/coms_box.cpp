#include "app/coms_box.h"

#include "app/com_port_choice.h"
#include "ground/globals.h"
#include "ground/operator.h"
#include "logger/com_port.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QVBoxLayout>

namespace {
constexpr int kTwipsPerPixel = 15;
}

ComsBox::ComsBox(ComPort &port, AppSettings &settings, Operator &op, QWidget *mainWindow)
    : QDialog(mainWindow), m_port(port), m_settings(settings), m_op(op)
{
    setObjectName(QStringLiteral("ComsBox"));
    setWindowTitle(QStringLiteral("COM Port Selection"));
    setModal(true);

    auto *frame = new QGroupBox(QStringLiteral("Communications Ports"), this);
    frame->setObjectName(QStringLiteral("ComFrame"));
    m_combo = new QComboBox(frame);
    m_combo->setObjectName(QStringLiteral("ComsCombo"));
    m_combo->setPlaceholderText(QStringLiteral("Select Com Port"));
    for (int n = 1; n <= 32; ++n)
        m_combo->addItem(comPortItemText(n));
    m_combo->setCurrentIndex(-1);
    if (m_settings.ComPortNumber != 0)
        m_combo->setCurrentIndex(m_settings.ComPortNumber - 1);

    // Beyond the choice itself: which device the number stands for, and what is plugged in.
    m_device = new QLabel(frame);
    m_device->setObjectName(QStringLiteral("PortDevice"));
    auto *present = new QLabel(frame);
    present->setObjectName(QStringLiteral("PresentPorts"));
    present->setWordWrap(true);
    QStringList found;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        QString line = info.systemLocation();
        const QString about = QStringList{info.description(), info.manufacturer()}.join(QStringLiteral(", "));
        if (about != QStringLiteral(", "))
            line += QStringLiteral(" — ") + about;
        found.append(line);
    }
    present->setText(found.isEmpty() ? QStringLiteral("No serial devices found.")
                                     : QStringLiteral("Serial devices present:\n") + found.join(QLatin1Char('\n')));

    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(m_combo);
    frameLayout->addWidget(m_device);
    frameLayout->addWidget(present);

    auto *test = new QPushButton(QStringLiteral("Test"), this);
    test->setObjectName(QStringLiteral("TestComs"));
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Cancelbutton"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(test);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);

    connect(m_combo, &QComboBox::currentIndexChanged, this, &ComsBox::showDevice);
    connect(test, &QPushButton::clicked, this, &ComsBox::TestComs_Click);
    connect(ok, &QPushButton::clicked, this, &ComsBox::OKButton_Click);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    showDevice();

    if (mainWindow)
        move(mainWindow->frameGeometry().topLeft() + QPoint(1470 / kTwipsPerPixel, 600 / kTwipsPerPixel));
}

qint16 ComsBox::selectedNumber() const { return static_cast<qint16>(m_combo->currentIndex() + 1); }

void ComsBox::showDevice()
{
    const qint16 n = selectedNumber();
    m_device->setText(n == 0 ? QString() : comPortItemText(n) + QStringLiteral(" is ") + m_port.deviceName(n));
}

void ComsBox::TestComs_Click()
{
    if (TestComPort(m_port, selectedNumber()))
        m_op.messageBox(QStringLiteral("Coms Port is Available!"), QStringLiteral("Message"), 64);
    else
        m_op.messageBox(QStringLiteral("Port not available!"), QStringLiteral("Warning"), MessageStyle::Critical);
}

void ComsBox::OKButton_Click()
{
    SaveComPortChoice(m_settings, selectedNumber());
    accept();
}
