#pragma once

#include <QString>

// Message boxes are asked by a style number: the low digit picks the buttons, the next bits the
// icon. The numbers are the ones the operator-facing texts were written against, so they stay.
namespace MessageStyle {
constexpr int Critical = 16;        // critical icon, OK
constexpr int CriticalRetry = 21;   // critical icon, Retry and Cancel
constexpr int QuestionYesNo = 36;   // question icon, Yes and No
constexpr int Exclamation = 48;     // exclamation icon, OK
constexpr int ExclamationYesNo = 52; // exclamation icon, Yes and No
constexpr int ExclamationRetry = 53; // exclamation icon, Retry and Cancel
constexpr int Information = 64;      // information icon, OK
constexpr int InformationYesNo = 68; // information icon, Yes and No
constexpr int ExclamationSaveDiscard = 54;  // exclamation icon, Save, Discard and Cancel
}  // namespace MessageStyle

enum class MsgButton { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7, Save = 8, Discard = 9 };

enum class MsgIcon { None, Critical, Question, Exclamation, Information };

enum class MsgButtons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel, SaveDiscardCancel };

MsgIcon messageIcon(int style);
MsgButtons messageButtons(int style);
// Whether a box of this style offers the button at all.
bool messageOffers(int style, MsgButton button);
QString buttonName(MsgButton button);
