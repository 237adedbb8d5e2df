#pragma once

#include "alert/AlertMessage.h"

#include <QObject>
#include <QString>
#include <QStringList>

// A way an alert reaches people beside the designed SMS by mail. The policy (AlertPolicy)
// decides when a message goes and how often it is tried; a channel makes one attempt at a
// time for one recipient and says how it went.
class AlertChannel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // A short fixed word: the history's channel column, the metrics' label, the lines.
    virtual QString name() const = 0;
    // Where a message goes now, as shown to people (no token, no password). Empty: the channel
    // has nobody to send to and is skipped.
    virtual QStringList recipients() const = 0;
    // False for a channel that reaches people without the uplink (a GSM modem): it goes at
    // once while the uplink is down, where the others wait for it.
    virtual bool needsUplink() const { return true; }

    // One attempt for one recipient. Exactly one finished() for it follows, later, through the
    // event loop (never from inside this call), within the channel's own time bound. Several
    // recipients may be asked at once; the channel serves them in its own order.
    virtual void send(const AlertMessage& message, const QString& recipient) = 0;
    // Drops every attempt under way; no finished() follows for them.
    virtual void abort() = 0;

signals:
    // reason: why it failed, in words, on one line (a peer's words made safe); kind: a short
    // fixed word for it (one of FailureKinds). Both empty when sent.
    void finished(const QString& recipient, bool sent, const QString& reason, const QString& kind);
    // Right before a failed finished(): the peer said not to try again for ms (a 429 with
    // Retry-After, Telegram's retry_after).
    void retryNotBefore(const QString& recipient, qint64 ms);
};
