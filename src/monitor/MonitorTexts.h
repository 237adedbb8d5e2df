#pragma once

#include <QString>

// Every text the link monitor shows, writes or compares.
namespace MonitorTexts {

inline const QString CaptionStart = QStringLiteral("Start");
inline const QString CaptionStop = QStringLiteral("Stop");
inline const QString NotValidIp = QStringLiteral("Not valid IP address.");
// An address written as a probe URL that is none; why follows.
inline const QString NotValidTarget = QStringLiteral("Not a usable target: %1.");
inline const QString IntervalTooShort = QStringLiteral("Interval muss be high that TimeOut.");
inline const QString StartLine = QStringLiteral("Start Line Monitoring -> ");
inline const QString StopLine = QStringLiteral("Stop Line Monitoring -> ");
inline const QString LineMonitoring = QStringLiteral("Line Monitoring");
inline const QString Idle = QStringLiteral("Idle");
inline const QString LinkDown = QStringLiteral("Link DOWN to ");
inline const QString LinkUp = QStringLiteral("Link UP to ");
inline const QString ErrorArrow = QStringLiteral(" Error -> ");
inline const QString OkDelay = QStringLiteral(" OK -> Delay = ");
inline const QString Ms = QStringLiteral(" ms");
inline const QString StatusHistoryOff =
    QStringLiteral("The history is not available: no figures, chart or events.");

// An echo that ended without a reply event shows the all-zero address, like a timed-out one.
inline const QString NoReplyAddress = QStringLiteral("0.0.0.0");
inline const QString UnknownEchoError = QStringLiteral("Echo not sent: unknown error");

// Once a session, when "Sound Card" cannot sound; the reason follows.
inline const QString AlarmCannotSound = QStringLiteral("Sound Card alarm cannot sound: ");
// The same for "PC Speaker", and what to do.
inline const QString ToneAlarmCannotSound = QStringLiteral("PC Speaker alarm cannot sound: ");
inline const QString ToneAlarmNoDevice =
    QStringLiteral("no PC speaker or sound device takes its tones here: choose Sound Card, or "
                   "No Sound and the SMS alert");

} // namespace MonitorTexts
