#pragma once

#include "alert/AlertChannel.h"
#include "alert/AlertSettings.h"
#include "alert/SmsAlert.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class SmsAlertHost;
class SmsMailer;

// SMS by mail as one of the alert policy's channels: each host's messages through an SmsAlert
// of its own, with the designed exchange per number and the designed rule that only the newest
// alert waits. The main host's go over the program's SMTP client with the designed texts and
// lines; every other host has a client of its own, so that no host's mail waits for another's,
// and its texts and failure lines name it.
class SmsMailChannel : public AlertChannel {
    Q_OBJECT

public:
    static constexpr char kName[] = "sms";

    // mainMailer: the program's client, whose completions its owner gives to mainAlert().
    // ending: true once the program ends (late completions of the other hosts' clients find
    // nobody).
    SmsMailChannel(SmsAlertHost& host, SmsMailer& mainMailer, std::function<bool()> ending,
                   QObject* parent = nullptr);
    ~SmsMailChannel() override;

    QString name() const override;
    // The checked numbers as they are mailed.
    QStringList recipients() const override;
    void send(const AlertMessage& message, const QString& recipient) override;
    void abort() override;
    bool takesWholeMessages() const override { return true; }
    void sendWhole(const AlertMessage& message) override;
    void heldForUplink(const AlertMessage& message) override;
    void linkCameUp(const QString& host, bool mainHost) override;
    bool busy() const override;

    // Every host's alert takes them, from its next number on.
    void setSettings(const AlertSettings& settings);
    const AlertSettings& settings() const { return Settings; }
    SmsAlert& mainAlert() { return Main; }
    // The program ends: the numbers of the last alerts are let go.
    void clearSmsLists();

    // The body's text of another host's alert: "Link DOWN to <host>: " and the group's text.
    static QString HostText(const QString& host, const QString& text);
    QString fittedPath(const AlertMessage& message, const QString& text) const;

private:
    class Lane;
    SmsAlert& AlertFor(const QString& host, bool mainHost);

    SmsAlertHost& Host;
    std::function<bool()> Ending;
    AlertSettings Settings;
    SmsAlert Main;
    std::map<QString, std::unique_ptr<Lane>> Lanes;
};
