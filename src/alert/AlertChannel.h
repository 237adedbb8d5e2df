#pragma once

#include "alert/AlertMessage.h"

#include <QObject>
#include <QString>
#include <QStringList>

// A way an alert reaches people. The policy (AlertPolicy) decides when a message goes, holds
// and releases it, and how often it is tried; a channel makes one attempt at a time for one
// recipient and says how it went. A channel that takes whole messages (SMS by mail) instead
// gets each host's message once and serves its recipients in its own designed way.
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

    // A channel that takes whole messages: sendWhole() gets each message of each host once
    // (never a test), the policy neither queues it beyond holding it for the uplink nor tries it
    // again, and the channel reports each recipient's outcome through delivered() and its lines
    // itself.
    virtual bool takesWholeMessages() const { return false; }
    virtual void sendWhole(const AlertMessage& message) { Q_UNUSED(message); }
    // A whole message of this channel waits for the uplink (its host's first since the uplink
    // went).
    virtual void heldForUplink(const AlertMessage& message) { Q_UNUSED(message); }
    // The host's link is back (mainHost: the main host's outage): what only waited for the
    // channel may be dropped.
    virtual void linkCameUp(const QString& host, bool mainHost) {
        Q_UNUSED(host);
        Q_UNUSED(mainHost);
    }
    // True while the channel serves or keeps a whole message.
    virtual bool busy() const { return false; }

signals:
    // reason: why it failed, in words, on one line (a peer's words made safe); kind: a short
    // fixed word for it (one of FailureKinds). Both empty when sent.
    void finished(const QString& recipient, bool sent, const QString& reason, const QString& kind);
    // Right before a failed finished(): the peer said not to try again for ms (a 429 with
    // Retry-After, Telegram's retry_after).
    void retryNotBefore(const QString& recipient, qint64 ms);
    // A whole message's outcome at one recipient.
    void delivered(const AlertOutcome& outcome);
};
