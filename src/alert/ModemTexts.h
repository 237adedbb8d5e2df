#pragma once

// Commands, replies, bounds and reasons of the GSM modem channel (AT commands of 3GPP TS 27.007
// and 27.005), and the keys of its [modem] section in Netvigil.conf.
namespace ModemTexts {

// Netvigil.conf
inline constexpr char kDevice[] = "modem/device";
inline constexpr char kBaud[] = "modem/baud";
inline constexpr char kPin[] = "modem/pin";
inline constexpr int kDefaultBaud = 115200;
inline constexpr int kMinBaud = 300;
inline constexpr int kMaxBaud = 4000000;
inline constexpr char kPinForm[] = "4 to 8 digits";

// Commands (each sent with kCommandEnd).
inline constexpr char kCommandEnd[] = "\r";
inline constexpr char kAttention[] = "AT";
inline constexpr char kEchoOff[] = "ATE0";
inline constexpr char kNumericErrors[] = "AT+CMEE=1";
inline constexpr char kPinQuery[] = "AT+CPIN?";
inline constexpr char kPinEntry[] = "AT+CPIN=\"%1\"";
inline constexpr char kPinEntryShown[] = "AT+CPIN"; // the PIN itself is never shown
inline constexpr char kIccidQuery[] = "AT+CCID";
inline constexpr char kPinRetriesQuery[] = "AT+CPINR=\"SIM PIN\"";
inline constexpr char kRegistration[] = "AT+CREG?";
inline constexpr char kEpsRegistration[] = "AT+CEREG?";
inline constexpr char kCharacterSet[] = "AT+CSCS=\"IRA\"";
inline constexpr char kTextFormat[] = "AT+CMGF=1";
inline constexpr char kPduFormat[] = "AT+CMGF=0";
inline constexpr char kSubmitText[] = "AT+CMGS=\"%1\"";
inline constexpr char kSubmitPdu[] = "AT+CMGS=%1";
inline constexpr char kSubmitShown[] = "AT+CMGS";
inline constexpr char kEndOfMessage[] = "\x1A";  // Ctrl-Z
inline constexpr char kCancelMessage[] = "\x1B"; // ESC

// Replies.
inline constexpr char kOk[] = "OK";
inline constexpr char kError[] = "ERROR";
inline constexpr char kCmeError[] = "+CME ERROR:";
inline constexpr char kCmsError[] = "+CMS ERROR:";
inline constexpr char kPrompt[] = "> ";
inline constexpr char kPinStatus[] = "+CPIN:";
inline constexpr char kPinReady[] = "READY";
inline constexpr char kPinSim[] = "SIM PIN";
inline constexpr char kIccidStatus[] = "+CCID:";
inline constexpr char kIccidStatusAlt[] = "+ICCID:";
inline constexpr char kPinRetriesStatus[] = "+CPINR:";
inline constexpr int kMaxIccidDigits = 22;
inline constexpr char kRegStatus[] = "+CREG:";
inline constexpr char kEpsRegStatus[] = "+CEREG:";
inline constexpr char kSubmitted[] = "+CMGS:";

// Bounds of what the modem may send in answer to one command.
inline constexpr int kMaxLineBytes = 256;
inline constexpr int kMaxReplyLines = 32;
inline constexpr int kMaxReplyBytes = 4096;
// Bounds of a message: one SMS holds 160 characters of the GSM alphabet or 70 UCS-2 units;
// longer text goes in concatenated parts of 67 units each.
inline constexpr int kTextModeChars = 160;
inline constexpr int kUcs2Units = 70;
inline constexpr int kUcs2PartUnits = 67;
inline constexpr int kMaxParts = 8;
inline constexpr int kMaxNumberDigits = 20;
// Where a text too long for kMaxParts lost words of the user's (the facts are kept whole).
inline constexpr char kCutMarker[] = "...(cut)";

// Waits (ms). "AT" is tried kAttentionTries times (a modem may need one to wake up); a modem
// still searching for a network is asked again every kRegistrationPause up to kRegistrationWait.
inline constexpr int kAttentionTries = 3;
inline constexpr int kShortWait = 2000;
inline constexpr int kSimWait = 10000;
inline constexpr int kPromptWait = 10000;
inline constexpr int kSubmitWait = 60000;
inline constexpr int kRegistrationPause = 2000;
inline constexpr int kRegistrationWait = 30000;

// What the modem is waiting for, for "no answer within ..." reasons.
inline constexpr char kWaitAttention[] = "to AT";
inline constexpr char kWaitEchoOff[] = "to ATE0";
inline constexpr char kWaitErrors[] = "to AT+CMEE=1";
inline constexpr char kWaitPinQuery[] = "to AT+CPIN?";
inline constexpr char kWaitPinEntry[] = "to the PIN";
inline constexpr char kWaitIccid[] = "to AT+CCID";
inline constexpr char kWaitPinRetries[] = "to AT+CPINR";
inline constexpr char kWaitRegistration[] = "to AT+CREG?";
inline constexpr char kWaitEpsRegistration[] = "to AT+CEREG?";
inline constexpr char kWaitCharacterSet[] = "to AT+CSCS";
inline constexpr char kWaitFormat[] = "to AT+CMGF";
inline constexpr char kWaitPrompt[] = "to AT+CMGS (no \"> \" prompt)";
inline constexpr char kWaitSubmit[] = "after the message was handed over";

// Reasons.
inline constexpr char kNoAnswer[] = "no answer from the modem on %1 within %2 s %3";
inline constexpr char kCannotOpen[] = "cannot open the modem %1: %2";
inline constexpr char kPortFailed[] = "the modem %1 failed: %2";
inline constexpr char kRefused[] = "the modem refused %1: %2";
inline constexpr char kLineTooLong[] = "the modem sent a line of more than %1 bytes";
inline constexpr char kTooManyLines[] = "the modem sent more than %1 lines in answer to %2";
inline constexpr char kTooManyBytes[] = "the modem sent more than %1 bytes in answer to %2";
inline constexpr char kNeedsPin[] = "the SIM card needs its PIN (set [modem] pin=)";
inline constexpr char kPinRefusedBefore[] =
    "the SIM refused PIN ... before and it is not sent again (three refusals lock the card); "
    "enter the right one in [modem] pin=";
// %1: the modem's answer; %2: the tries left, if the modem says; %3: a refusal not kept.
inline constexpr char kPinRefused[] =
    "the SIM refused PIN ... (%1); enter the right one in [modem] pin=%2%3";
inline constexpr char kTriesLeft[] = "; %1 tries left";
inline constexpr char kOneTryLeft[] = "; 1 try left";
inline constexpr char kNoTryLeft[] = "; no tries left: the card needs its PUK";
inline constexpr char kPinRefusalUnknown[] =
    "the PIN was not sent: whether the SIM refused it before cannot be told now (%1); "
    "it is asked again with the next message";
inline constexpr char kRefusalNotKept[] = " (the refusal could not be remembered: %1)";
inline constexpr char kPinNotTaken[] = "the SIM card still asks for its PIN after it was given";
inline constexpr char kSimNeeds[] = "the SIM card is not ready: %1";
inline constexpr char kNotRegistered[] = "the modem is not registered to a network (%1)";
inline constexpr char kNotTried[] = "not sent: %1";
inline constexpr char kNoDevice[] = "no modem set ([modem] device=)";

// The Alerts dialog's section.
inline constexpr char kBoxCaption[] = "SMS through a GSM modem";
inline constexpr char kDeviceLabel[] = "Serial device:";
inline constexpr char kDeviceHint[] = "off, e.g. /dev/ttyUSB0";
inline constexpr char kBaudLabel[] = "Speed (baud):";
inline constexpr char kPinLabel[] = "SIM PIN:";
inline constexpr char kPinHint[] = "none";
inline constexpr char kSendTest[] = "Send test";
inline constexpr char kTestSending[] = "Sending...";
inline constexpr char kTestNoDevice[] = "No device set: nothing sent";
inline constexpr char kTestNoNumbers[] = "No checked number to send to";
inline constexpr char kTestResult[] = "%1: %2";
inline constexpr char kTestSent[] = "sent";

} // namespace ModemTexts
