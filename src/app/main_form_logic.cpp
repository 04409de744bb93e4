#include "app/main_form_logic.h"

#include "ground/operator.h"

MainFormLogic::MainFormLogic(Operator &op, const Clock &clock, QObject *parent)
    : QObject(parent), session(port, op, clock, settings, store, controls),
      files(op, clock, settings, store, controls, session), upload(transfer, op, settings, store, controls, &password),
      m_op(op)
{
}

bool MainFormLogic::Form_Load()
{
    password.setKeeper(keyring);
    InitGlobals(settings, &password);
    controls.SaveMenuItem.enabled = false;
    controls.SaveFile.enabled = false;
    controls.SaveSummary.enabled = false;
    controls.ComBox = QString::number(settings.ComPortNumber);
    controls.PathBox = settings.DataPath;
    controls.notify();
    session.ClosePort();
    if (!session.OpenComPort())
        return false;
    session.conversation().autoScan = false;
    session.wakeTimer().start();
    session.WakeTimer_Timer();  // the clock line at once, not half a second later
    return true;
}

void MainFormLogic::Form_Activate()
{
    controls.ComBox = QString::number(settings.ComPortNumber);
    controls.notify();
}

void MainFormLogic::SelComPort_Click()
{
    session.ClosePort();
    m_op.selectComPort();
    Form_Activate();
    session.OpenComPort();
}
