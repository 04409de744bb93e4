// Bytes from the serial port into the logger session: the receiver, the reply dispatcher and the
// conversations they drive, with the reply timer expiring and the operator clicking in between.
//
// Input: byte 0 holds the operator's answers (one bit per question), byte 1 says what runs when
// the bytes start to arrive (bit 0: a status scan, bit 1: a download); the rest arrives on the port,
// except 0xFF (a reply-timer period passes) and 0xFE (a click on the download button).
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "logger/logger_session.h"
#include "logs/log_store.h"

#include "fuzz_support.h"
#include "memory_com_port.h"

#include <cstddef>
#include <cstdint>

namespace {

void checkState(const LoggerSession &session, const LogStore &store, const MainControls &controls)
{
    const Conversation &conv = session.conversation();
    fuzzCheck(store.count() >= 0 && store.count() < LogStore::Capacity, "log count inside the store");
    fuzzCheck(conv.state >= ConversationState::Idle && conv.state <= ConversationState::Last,
              "a known conversation state");
    fuzzCheck(LogStore::holds(conv.downloadIndex), "download index inside the store");
    fuzzCheck(conv.receiveLog.size() <= Conversation::ReceiveLogLimit, "receive log bounded");
    fuzzCheck(controls.TXText.size() <= MainControls::TxLimit, "transmit display bounded");
    fuzzCheck(conv.retryCount >= 0, "retry count not negative");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    AppSettings settings;
    settings.LoggerID = QStringLiteral("60000");
    static LogStore store;  // 15001 entries: made once, emptied for every input
    store.clear();
    MainControls controls;
    MemoryComPort port;
    FuzzOperator op(data[0]);
    FuzzClock clock;
    LoggerSession session(port, op, clock, settings, store, controls);
    session.OpenComPort();
    if (data[1] & 1)
        session.LoggerStatusButton_Click();
    if (data[1] & 2) {
        store.setCount(qint16(data[1] >> 2));
        session.FetchLogs_Click();
    }

    QByteArray pending;
    for (size_t i = 2; i < size; ++i) {
        const uint8_t byte = data[i];
        if (byte != 0xFF && byte != 0xFE) {
            pending.append(char(byte));
            continue;
        }
        port.receive(pending);
        pending.clear();
        checkState(session, store, controls);
        if (byte == 0xFF)
            session.ReplyTimeout_Timer();
        else
            session.FetchLogs_Click();
        checkState(session, store, controls);
    }
    port.receive(pending);
    session.RXTimer_Timer();
    checkState(session, store, controls);
    fuzzCheck(controls.RXText == session.conversation().receiveLog.text(), "receive display shows the log");
    return 0;
}
