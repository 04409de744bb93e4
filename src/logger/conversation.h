#pragma once

#include "ground/bounded_text.h"

#include <QString>

// Where a conversation with the logger stands.
namespace ConversationState {
constexpr qint16 Idle = 0;
constexpr qint16 IdentityAsked = 1;
constexpr qint16 ClockAsked = 2;
constexpr qint16 CountAsked = 3;
constexpr qint16 Downloading = 4;
constexpr qint16 CountBeforeErase = 5;     // the count asked again, to erase only what was read
constexpr qint16 EraseAsked = 6;           // then the erase, until it is answered
constexpr qint16 IdentityBeforeErase = 7;  // first the identity, to erase only the logger that was read
constexpr qint16 IdentityBeforeDownload = 8;  // the logger on the line is the one scanned
constexpr qint16 RecordBeforeErase = 9;  // then the set's last record read again: still the logger's
constexpr qint16 FinalCountBeforeErase = 10;  // and the count once more, right before the erase
constexpr qint16 Last = IdentityBeforeDownload;
}  // namespace ConversationState

// The values a logger conversation runs on. All start at zero or empty.
struct Conversation {
    static constexpr qsizetype ReceiveLogLimit = 5000;

    QString command;       // the last command sent; a retry sends it again
    QString replyBuffer;   // received since the last "@", that "@" included
    BoundedText receiveLog{ReceiveLogLimit};
    bool receivePending = false;  // received since the receive display was refreshed
    qint16 retryLimit = 0;        // reply-timer periods before the operator is asked; 0: no timer
    qint16 retryCount = 0;
    qint16 state = ConversationState::Idle;
    qint16 downloadIndex = 0;     // the record being requested and stored
    qint16 restoreCount = 0;      // logs the connected logger held at its first scan of the run that found any
    bool autoScan = false;        // the logger announced itself with "&"
};
