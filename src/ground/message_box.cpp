/*
 * Turns a message-box style number into its icon and its set of buttons, tells whether a button
 * belongs to that set, and gives each button's caption. messageOffers goes through messageButtons,
 * so both always agree on how the low digit is read.
 */
#include "ground/message_box.h"

MsgIcon messageIcon(int style)
{
    // Only bits 4 to 6 count, e.g. 53 & 0x70 is 48, the exclamation icon; combinations not listed,
    // such as 80, give no icon.
    switch (style & 0x70) {
    case 16: return MsgIcon::Critical;
    case 32: return MsgIcon::Question;
    case 48: return MsgIcon::Exclamation;
    case 64: return MsgIcon::Information;
    default: return MsgIcon::None;
    }
}

MsgButtons messageButtons(int style)
{
    // The low four bits pick the buttons, e.g. 53 & 0x0F is 5, Retry and Cancel; values 7 to 15
    // fall back to OK alone.
    switch (style & 0x0F) {
    case 1: return MsgButtons::OkCancel;
    case 2: return MsgButtons::AbortRetryIgnore;
    case 3: return MsgButtons::YesNoCancel;
    case 4: return MsgButtons::YesNo;
    case 5: return MsgButtons::RetryCancel;
    case 6: return MsgButtons::SaveDiscardCancel;
    default: return MsgButtons::Ok;
    }
}

bool messageOffers(int style, MsgButton button)
{
    switch (messageButtons(style)) {
    case MsgButtons::Ok: return button == MsgButton::Ok;
    case MsgButtons::OkCancel: return button == MsgButton::Ok || button == MsgButton::Cancel;
    case MsgButtons::AbortRetryIgnore:
        return button == MsgButton::Abort || button == MsgButton::Retry || button == MsgButton::Ignore;
    case MsgButtons::YesNoCancel:
        return button == MsgButton::Yes || button == MsgButton::No || button == MsgButton::Cancel;
    case MsgButtons::YesNo: return button == MsgButton::Yes || button == MsgButton::No;
    case MsgButtons::RetryCancel: return button == MsgButton::Retry || button == MsgButton::Cancel;
    case MsgButtons::SaveDiscardCancel:
        return button == MsgButton::Save || button == MsgButton::Discard || button == MsgButton::Cancel;
    }
    // Reached only for a value outside the enum's named ones.
    return false;
}

QString buttonName(MsgButton button)
{
    switch (button) {
    case MsgButton::Ok: return QStringLiteral("OK");
    case MsgButton::Cancel: return QStringLiteral("Cancel");
    case MsgButton::Abort: return QStringLiteral("Abort");
    case MsgButton::Retry: return QStringLiteral("Retry");
    case MsgButton::Ignore: return QStringLiteral("Ignore");
    case MsgButton::Yes: return QStringLiteral("Yes");
    case MsgButton::No: return QStringLiteral("No");
    case MsgButton::Save: return QStringLiteral("Save");
    case MsgButton::Discard: return QStringLiteral("Discard");
    }
    // Reached only for a value outside the enum's named ones; gives the empty text.
    return {};
}
