#pragma once

// Texts of the alert channels beside the SMS by mail: messages and result lines.
namespace AlertTexts {

// Messages. Down: "Link DOWN to <host>" with the SMS text and the time it went down.
inline constexpr char kDownTitle[] = "Link DOWN to %1";
inline constexpr char kDownText[] = "Link DOWN to %1: %2 (down since %3)";
inline constexpr char kDownTextBare[] = "Link DOWN to %1 (down since %2)";
// After the host in a down message when the program knows why it is down.
inline constexpr char kDownBecause[] = " (%1)";
// Before where the path to the host stops, after the down message's text.
inline constexpr char kPathSeparator[] = ". ";
inline constexpr char kSinceFormat[] = "yyyy-MM-dd HH:mm:ss";
// The zone after every time of these texts: ISO 8601's offset, or UTC at none.
inline constexpr char kOffsetSuffix[] = " %1%2:%3";
inline constexpr char kUtcSuffix[] = " UTC";
// A host up but unusable: why, as the list said it, and since when; and usable again.
inline constexpr char kDegradedTitle[] = "Link DEGRADED to %1";
inline constexpr char kDegradedText[] = "Link DEGRADED to %1: %2 (degraded since %3)";
inline constexpr char kHealthyText[] = "Link HEALTHY to %1 after %2:%3:%4 degraded";
inline constexpr char kTestTitle[] = "Netvigil test alert";
inline constexpr char kTestText[] = "Netvigil test alert: this channel reaches you";
// Appended to a message that waited for the uplink.
inline constexpr char kHeldNote[] = " (held back while the uplink was down for %1)";
// Appended to a message sent while the uplink is still reported down, once it waited too long.
inline constexpr char kHeldTooLongNote[] =
    " (sent although the uplink has been reported down for %1)";

// Result lines: channel, recipient, reason.
inline constexpr char kSent[] = "%1 alert to %2 sent";
inline constexpr char kFailed[] = "Error! %1 alert to %2 not sent (%3)";
inline constexpr char kTagSeparator[] = ": "; // "<sender tag>: <text>"
inline constexpr char kRetrying[] = "%1 alert to %2 failed, next try in %3 s (%4)";
inline constexpr char kWaitingForUplink[] = "%1 alert to %2 waits for the uplink";
inline constexpr char kTooManyWaiting[] = "too many alerts waiting";
inline constexpr char kNoticeFailed[] = "Netvigil: %1 alert failed";
inline constexpr char kNoticeFailedFor[] = "Netvigil: %1 alert for %2 failed";
inline constexpr char kNoticeFailedBody[] = "%1 alert to %2 not sent: %3";
inline constexpr char kTrayAlertFailed[] = "\nLast %1 alert failed";

// Results of a test through every channel (netvigild --test-alert).
inline constexpr char kTestSent[] = "%1 test to %2: sent";
inline constexpr char kTestFailed[] = "%1 test to %2: not sent (%3)";
inline constexpr char kTestNoChannel[] = "No alert channel is configured";

// The Alerts dialog's section for these channels.
inline constexpr char kBoxCaption[] = "Push alerts";
inline constexpr char kNtfyLabel[] = "ntfy topic URL, priority:";
inline constexpr char kTokenLabel[] = "ntfy token:";
inline constexpr char kWebhookLabel[] = "Webhook URL, format:";
inline constexpr char kTelegramLabel[] = "Telegram token, chat:";
inline constexpr char kOffHint[] = "off";
inline constexpr char kPriorityHint[] = "default";
inline constexpr char kChatIdHint[] = "chat_id";
inline constexpr char kSendTest[] = "Send test";
inline constexpr char kTestSending[] = "Sending...";
inline constexpr char kTestNotSet[] = "Not set (or not valid): nothing sent";

} // namespace AlertTexts

// Keys of the channels' sections in Netvigil.conf.
namespace AlertKeys {
inline constexpr char kNtfyUrl[] = "ntfy/url";
inline constexpr char kNtfyToken[] = "ntfy/token";
inline constexpr char kNtfyPriority[] = "ntfy/priority";
inline constexpr char kNtfyCaFile[] = "ntfy/ca_file";
inline constexpr char kWebhookUrl[] = "webhook/url";
inline constexpr char kWebhookFormat[] = "webhook/format";
inline constexpr char kWebhookCaFile[] = "webhook/ca_file";
inline constexpr char kTelegramToken[] = "telegram/token";
inline constexpr char kTelegramChatId[] = "telegram/chat_id";
inline constexpr char kTelegramApi[] = "telegram/api";
inline constexpr char kTelegramCaFile[] = "telegram/ca_file";
inline constexpr char kPushTimeout[] = "alerts/push_timeout";

inline constexpr char kFormatJson[] = "json";
inline constexpr char kFormatSlack[] = "slack";
inline constexpr char kTelegramDefaultApi[] = "https://api.telegram.org";

inline constexpr char kUrlForm[] = "an http or https URL";
inline constexpr char kHttpsForm[] = "an https URL (a token is never sent in the clear)";
inline constexpr char kFormatChoices[] = "json or slack";
// A refused address or token leaves its channel off, and the line says so.
inline constexpr char kChannelOff[] = "Netvigil.conf: %1 is off: %2=%3 is not %4";
inline constexpr char kTokenForm[] = "a token (no blanks, control characters or slashes)";
inline constexpr char kBotTokenForm[] = "a bot token (digits, ':', letters, digits, '_' or '-')";
inline constexpr char kNoDotSegments[] = " without blanks, control characters or /../";
inline constexpr char kPriorityChoices[] = "1 to 5, min, low, default, high, max or urgent";
inline constexpr int kDefaultPushTimeout = 30;
inline constexpr int kMaxPushTimeout = 300;
} // namespace AlertKeys
