/*
 * Adds or clears one host's silence in the silence file of the given directory and turns the
 * result into a printed line and an exit code. The host is checked before either branch, so a
 * refused one never reaches the file. Bad arguments end in the usage code, a file step that
 * reports a problem in the failure code.
 */
#include "daemon/SilenceCommand.h"

#include "alert/AlertMessage.h"
#include "alert/MaintenanceSchedule.h"
#include "alert/MaintenanceTexts.h"
#include "alert/SilenceFile.h"
#include "daemon/DaemonOptions.h"
#include "daemon/DaemonTexts.h"
#include "platform/PeerText.h"

#include <QDateTime>
#include <QDir>

#include <cstdio>

namespace T = DaemonTexts;

namespace SilenceCommand {
namespace {

int say(FILE* to, const QString& text, int code) {
    std::fprintf(to, "%s%s\n", to == stderr ? "netvigild: " : "", text.toLocal8Bit().constData());
    return code;
}

} // namespace

int run(const QString& dir, const DaemonOptions& o) {
    const QString host = o.SilenceHost;
    if (!MaintenanceSchedule::isHost(host))
        return say(stderr, QString::fromLatin1(T::kBadSilenceHost).arg(PeerText::oneLine(host, 64)),
                   T::kExitUsage);
    const QString file = QDir(dir).filePath(QString::fromLatin1(SilenceFile::kFileName));
    // One reading of the clock serves both ends of the silence, so it lasts exactly the parsed
    // number of seconds.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Clearing needs no duration, so SilenceFor is not looked at here; a count of 0 is still
    // printed with exit code 0.
    if (o.SilenceClear) {
        int cleared = 0;
        if (const QString why = SilenceFile::clear(file, host, now, &cleared); !why.isEmpty())
            return say(stderr, why, T::kExitFailure);
        return say(stdout, QString::fromLatin1(T::kSilenceCleared).arg(host).arg(cleared), 0);
    }
    const auto seconds = MaintenanceSchedule::parseDuration(o.SilenceFor);
    if (!seconds || *seconds > SilenceFile::kMaxSeconds)
        return say(
            stderr,
            QString::fromLatin1(T::kBadSilenceDuration).arg(PeerText::oneLine(o.SilenceFor, 64)),
            T::kExitUsage);
    const QDateTime until = now.addSecs(*seconds);
    if (const QString why = SilenceFile::add(file, host, now, until); !why.isEmpty())
        return say(stderr, why, T::kExitFailure);
    return say(stdout, QString::fromLatin1(T::kSilenced).arg(host, AlertMessage::shownTime(until)),
               0);
}

} // namespace SilenceCommand
