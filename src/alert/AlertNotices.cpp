/*
 * Shows link changes and failed alert messages on the desktop and in the tray. Link news goes to
 * the notifier alone, while a failure goes to the tray sink and, if switched on, to the notifier
 * as well. FDownAnnounced ties the two link calls together: an UP is shown only after a DOWN that
 * was shown.
 */
#include "alert/AlertNotices.h"

#include "alert/AlertMessage.h"
#include "alert/AlertTexts.h"
#include "alert/SmsTexts.h"
#include "platform/DesktopNotifier.h"

#include <utility>

AlertNotices::AlertNotices(DesktopNotifier& notifier, Sinks sinks)
    : Notifier(notifier), Out(std::move(sinks)) {}

void AlertNotices::LinkWentDown(const QString& target) {
    // With notifications off at this moment the later UP stays silent too, even if they are
    // switched on in between.
    FDownAnnounced = FDesktop;
    if (FDesktop)
        Notifier.Notify(QString::fromLatin1(SmsTexts::kNoticeLinkDown).arg(target),
                        QString::fromLatin1(SmsTexts::kNoticeLinkDownBody).arg(target));
}

void AlertNotices::LinkCameUp(const QString& target) {
    // The session's first check also reports the link up; only a return is news.
    if (!std::exchange(FDownAnnounced, false) || !FDesktop)
        return;
    Notifier.Notify(QString::fromLatin1(SmsTexts::kNoticeLinkUp).arg(target),
                    QString::fromLatin1(SmsTexts::kNoticeLinkUpBody).arg(target));
}

void AlertNotices::MessageResult(const QString& number, bool sent, const QString& reason) {
    if (sent)
        return;
    // The sink may be unset, and calling an empty std::function throws.
    if (Out.setTrayNote)
        Out.setTrayNote(QString::fromLatin1(SmsTexts::kTrayAlertFailed));
    if (FDesktop)
        Notifier.Notify(QString::fromLatin1(SmsTexts::kNoticeFailed),
                        QString::fromLatin1(SmsTexts::kNoticeFailedBody)
                            .arg(number, reason.isEmpty() ? QStringLiteral("-") : reason));
}

void AlertNotices::ChannelResult(const AlertOutcome& o) {
    if (o.sent)
        return;
    if (Out.setTrayNote)
        Out.setTrayNote(QString::fromLatin1(AlertTexts::kTrayAlertFailed).arg(o.channel));
    // The tray note above does not depend on this switch.
    if (FDesktop)
        Notifier.Notify(
            QString::fromLatin1(AlertTexts::kNoticeFailed).arg(o.channel),
            QString::fromLatin1(AlertTexts::kNoticeFailedBody)
                .arg(o.channel, o.recipient, o.reason.isEmpty() ? QStringLiteral("-") : o.reason));
}
