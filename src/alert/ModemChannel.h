#pragma once

#include "alert/AlertChannel.h"
#include "alert/GsmModem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The GSM modem as an alert channel: an SMS to every checked number, through the modem on the
// serial port of [modem] device=. It needs no uplink, so it goes at once while the uplink is
// down. Attempts asked for together go in one session with the modem; those asked for while
// one runs go in the next.
class ModemChannel : public AlertChannel {
    Q_OBJECT

public:
    static constexpr char kName[] = "modem";
    using NumberSource = std::function<QStringList()>;

    // numbers: the checked numbers, asked each time the recipients are wanted.
    explicit ModemChannel(NumberSource numbers, QObject* parent = nullptr);

    void setSettings(const ModemSettings& settings) { FModem.setSettings(settings); }
    GsmModem& modem() { return FModem; }

    QString name() const override { return QLatin1String(kName); }
    QStringList recipients() const override;
    bool needsUplink() const override { return false; }
    void send(const AlertMessage& message, const QString& recipient) override;
    void abort() override;

    // The text as it goes to the modem: within maxParts parts, the user's free text and sender
    // tag cut (the longer first), each saying so, so host, state, since and how long stay whole.
    static QString fitted(const AlertMessage& message, int maxParts);

    // The metrics' failure word of a modem failure.
    static QString failureKind(GsmModem::Failure failure);

private:
    struct Request {
        QString text;
        QString number;
    };

    void startNext();
    void onNumberDone(const GsmModem::Outcome& outcome);

    NumberSource FNumbers;
    GsmModem FModem;
    QList<Request> FQueue;
    QList<Request> FRunning;
    bool FScheduled = false;
};
