#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// One alert as the channels send it: a title and a text for people, and the same facts as
// fields for machines (webhooks).
struct AlertMessage {
    // Degraded: up but unusable (its repeats too); Healthy: usable again after it; PathChanged:
    // up, its route moved (sent only when asked).
    enum class Kind { Down, Repeat, Up, Test, Degraded, Healthy, PathChanged };

    Kind kind = Kind::Down;
    QString host;    // the watched target
    QString title;   // "Link DOWN to <host>", "Link UP to <host> after HH:MM:SS"
    QString text;    // the whole message, readable on its own
    QDateTime since; // when the link went down (invalid for a test)
    qint64 downSeconds = 0;
    // The facts behind the text, for a channel with texts of its own (SMS by mail): the
    // "SMS Alert" group's text it was made with, why the host is down when known, whether it is
    // the main host's outage, and what was added after the text (held for the uplink).
    QString alertText;
    QString reason;
    bool mainHost = false;
    QString note;
    // The user's words inside text (alertText trimmed), which a channel that must shorten it cuts
    // before any fact: the SMS text, and the sender tag that leads the text as "<tag>: ".
    QString freeText;
    QString tag;
    // Where the path to the host stops now, longest first (each form shorter than the one
    // before); the text carries the first, a channel short of room the first that fits.
    QStringList pathForms;

    bool linkDown() const { return kind == Kind::Down || kind == Kind::Repeat; }

    // A time as our texts show it, with its zone: "2027-01-03 20:39:08 +02:00", or "... UTC" at
    // no offset, so a reader elsewhere (or after a clock change) knows which moment it was.
    static QString shownTime(const QDateTime& at);
};

// One message's outcome at one recipient of one channel.
struct AlertOutcome {
    QString channel;   // the channel's short name ("ntfy", "webhook", ...); empty: SMS by mail
    QString recipient; // where it went, as shown to people (never a secret); the SMS's number
    QString host;      // the watched host the alert was for; empty for a test
    bool sent = false;
    QString reason; // why it failed, on one line; empty when sent
    QString kind;   // why, one of FailureKinds (metrics); empty when sent
    AlertMessage::Kind messageKind = AlertMessage::Kind::Down;
};
