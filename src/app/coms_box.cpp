/*
 * Builds the COM port dialog: a combo of COM 1 to 32, a label with the current mapping, and a list
 * of the serial devices present. All decisions live in m_choice, and the widgets only mirror it. A
 * combo change goes through numberChosen to setNumber and a redraw, a list row change goes to
 * pick, and a timer polls for adapters plugged in or pulled out. Test and OK hand over to the
 * choice, and Cancel rejects without writing anything.
 */
#include "app/coms_box.h"

#include "ground/globals.h"
#include "ground/operator.h"
#include "logger/com_port.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
constexpr int kTwipsPerPixel = 15;
}

ComsBox::ComsBox(ComPort &port, AppSettings &settings, const SerialDeviceList &devices, Operator &op,
                 QWidget *mainWindow)
    : QDialog(mainWindow), m_port(port), m_op(op), m_choice(settings, devices)
{
    setObjectName(QStringLiteral("ComsBox"));
    setWindowTitle(QStringLiteral("COM Port Selection"));
    setModal(true);

    auto *frame = new QGroupBox(QStringLiteral("Communications Ports"), this);
    frame->setObjectName(QStringLiteral("ComFrame"));
    m_combo = new QComboBox(frame);
    m_combo->setObjectName(QStringLiteral("ComsCombo"));
    m_combo->setPlaceholderText(QStringLiteral("Select Com Port"));
    // Index n-1 holds COM n, which is why selectedNumber adds one.
    for (int n = 1; n <= 32; ++n)
        m_combo->addItem(comPortItemText(n));
    // Index -1 shows the placeholder; with ComPortNumber 0 nothing stays selected and
    // selectedNumber gives 0.
    m_combo->setCurrentIndex(-1);
    if (settings.ComPortNumber != 0)
        m_combo->setCurrentIndex(settings.ComPortNumber - 1);

    // Beyond the choice itself: which device the number leads to, and the devices plugged in, one
    // of which the operator may pick for it.
    m_device = new QLabel(frame);
    m_device->setObjectName(QStringLiteral("PortDevice"));
    m_device->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_present = new QLabel(frame);
    m_present->setObjectName(QStringLiteral("PresentPorts"));
    m_present->setWordWrap(true);
    m_devices = new QListWidget(frame);
    m_devices->setObjectName(QStringLiteral("DeviceList"));
    m_devices->setSelectionMode(QAbstractItemView::SingleSelection);
    m_devices->setMinimumWidth(520);
    // Two lines per item is the path with details, then the stable name when it differs from the
    // path.
    m_devices->setSpacing(3);  // an item is two lines: apart, they read as one device each

    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(m_combo);
    frameLayout->addWidget(m_device);
    frameLayout->addWidget(m_present);
    frameLayout->addWidget(m_devices);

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

    connect(m_combo, &QComboBox::currentIndexChanged, this, &ComsBox::numberChosen);
    connect(m_devices, &QListWidget::currentRowChanged, this, &ComsBox::deviceChosen);
    connect(test, &QPushButton::clicked, this, &ComsBox::TestComs_Click);
    connect(ok, &QPushButton::clicked, this, &ComsBox::OKButton_Click);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The list is filled once before the poll starts, so it is never shown empty for half a
    // second.
    showDevices();

    // While the dialog is open, adapters come and go: the list follows them.
    m_poll.setInterval(DevicePollInterval);
    connect(&m_poll, &QTimer::timeout, this, &ComsBox::pollDevices);
    m_poll.start();

    if (mainWindow)
        move(mainWindow->frameGeometry().topLeft() + QPoint(1470 / kTwipsPerPixel, 600 / kTwipsPerPixel));
}

// With nothing chosen, index -1 gives number 0.
qint16 ComsBox::selectedNumber() const { return static_cast<qint16>(m_combo->currentIndex() + 1); }

void ComsBox::numberChosen()
{
    m_choice.setNumber(selectedNumber());
    showDevices();
}

void ComsBox::showDevices()
{
    const QSignalBlocker quiet(m_devices);  // rebuilding the list is no choice of the operator's
    m_devices->clear();
    for (qsizetype row = 0; row < m_choice.devices().size(); ++row)
        m_devices->addItem(m_choice.itemText(row));
    // When the picked device is absent, row -1 is set and the selection cleared, so no other
    // device looks picked.
    m_devices->setCurrentRow(int(m_choice.pickedRow()));
    if (m_choice.pickedRow() < 0)
        m_devices->clearSelection();
    m_present->setText(m_choice.devices().isEmpty() ? QStringLiteral("No serial devices found.")
                                                    : QStringLiteral("Serial devices present:"));
    // The mapping text is set last, once the pick for the rebuilt list is in place.
    m_device->setText(m_choice.mappingText());
}

void ComsBox::pollDevices()
{
    // The list is rebuilt only on a change, so a poll every 500 ms does not reset the list's
    // scroll position.
    if (m_choice.refresh())
        showDevices();
}

void ComsBox::deviceChosen()
{
    // Row -1, from a cleared list, is ignored by pick; only the mapping text needs redrawing, not
    // the list.
    m_choice.pick(m_devices->currentRow());
    m_device->setText(m_choice.mappingText());
}

void ComsBox::TestComs_Click()
{
    // The test changes neither the number nor the settings; only the message reports the result.
    if (m_choice.test(m_port))
        m_op.messageBox(QStringLiteral("Coms Port is Available!"), QStringLiteral("Message"), 64);
    else
        m_op.messageBox(QStringLiteral("Port not available!"), QStringLiteral("Warning"), MessageStyle::Critical);
}

void ComsBox::OKButton_Click()
{
    // The save happens before accept; the Cancel path goes straight to reject, so nothing is
    // written.
    m_choice.save();
    accept();
}
