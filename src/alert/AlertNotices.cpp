/*
 * Turns link changes and failed alert outcomes into desktop notifications and a tray note.
 * FDownAnnounced ties a DOWN notice to the UP that follows, so a return is announced only when its
 * outage was, while the two result handlers react to failures alone and differ in their texts.
 */
#include "alert/AlertNotices.h"

#include "alert/AlertMessage.h"
#include "alert/AlertTexts.h"
#include "alert/SmsTexts.h"
#include "platform/DesktopNotifier.h"

#include <utility>

namespace {

// A dash keeps the notice's body readable when a failure came without a reason.
QString reasonOf(const AlertOutcome& o) {
    return o.reason.isEmpty() ? QStringLiteral("-") : o.reason;
}

} // namespace

AlertNotices::AlertNotices(DesktopNotifier& notifier, Sinks sinks)
    : Notifier(notifier), Out(std::move(sinks)) {}

void AlertNotices::LinkWentDown(const QString& target) {
    if (!FDesktop) {
        // With notices off the mark goes too: one left by an earlier outage would announce this
        // outage's return if notices came back on meanwhile, though its DOWN was not shown.
        FDownAnnounced.remove(target);
        return;
    }
    FDownAnnounced.insert(target);
    Notifier.Notify(QString::fromLatin1(SmsTexts::kNoticeLinkDown).arg(target),
                    QString::fromLatin1(SmsTexts::kNoticeLinkDownBody).arg(target));
}

void AlertNotices::LinkCameUp(const QString& target) {
    // A watch's first check also reports the link up; only a return is news.
    if (!FDownAnnounced.remove(target) || !FDesktop)
        return;
    Notifier.Notify(QString::fromLatin1(SmsTexts::kNoticeLinkUp).arg(target),
                    QString::fromLatin1(SmsTexts::kNoticeLinkUpBody).arg(target));
}

void AlertNotices::MessageResult(const AlertOutcome& o) {
    if (o.sent)
        return;
    // Not tied to FDesktop, so a failure leaves a trace even with notifications off.
    if (Out.setTrayNote)
        Out.setTrayNote(QString::fromLatin1(SmsTexts::kTrayAlertFailed));
    if (FDesktop)
        Notifier.Notify(
            o.host.isEmpty() ? QString::fromLatin1(SmsTexts::kNoticeFailed)
                             : QString::fromLatin1(SmsTexts::kNoticeFailedFor).arg(o.host),
            QString::fromLatin1(SmsTexts::kNoticeFailedBody).arg(o.recipient, reasonOf(o)));
}

void AlertNotices::ChannelResult(const AlertOutcome& o) {
    if (o.sent)
        return;
    if (Out.setTrayNote)
        Out.setTrayNote(QString::fromLatin1(AlertTexts::kTrayAlertFailed).arg(o.channel));
    if (FDesktop)
        Notifier.Notify(
            o.host.isEmpty()
                ? QString::fromLatin1(AlertTexts::kNoticeFailed).arg(o.channel)
                : QString::fromLatin1(AlertTexts::kNoticeFailedFor).arg(o.channel, o.host),
            QString::fromLatin1(AlertTexts::kNoticeFailedBody)
                .arg(o.channel, o.recipient, reasonOf(o)));
}
