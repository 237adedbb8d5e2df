#pragma once

#include "monitor/DegradedJudge.h"
#include "monitor/DegradedSettings.h"
#include "monitor/EchoOutcome.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>

// Every host judged for DEGRADED (the extra targets by default, the main host when asked):
// one DegradedJudge each, fed with the host's judged echoes. Says when a host turns unusable
// and usable again, and when its alert falls due. A host that goes down leaves it without a
// line of its own: DOWN says more.
class DegradedSet : public QObject {
    Q_OBJECT
public:
    explicit DegradedSet(QObject* parent = nullptr);
    ~DegradedSet() override;

    // A change of the rule's values starts every judge anew.
    void setSettings(const DegradedSettings& settings);
    const DegradedSettings& settings() const { return Settings; }
    // The hosts that could be judged now; those the settings leave out are not.
    void setHosts(const QStringList& targets, const QString& mainHost);

    void judged(const EchoOutcome& outcome);
    // A reply to an echo judged lost (outcome.Late): the host answers, slowly. Its loss is
    // taken back and its round trip counted instead.
    void answeredLate(const EchoOutcome& outcome);
    // Every down of a host, said or not (a flapping host's are not): the window starts anew
    // at its next reply.
    void wentDown(const QString& host);
    void setBaseline(const QString& host, std::optional<DegradedBaseline> baseline);
    // The session is over (or the rule changed): every host forgets its window, without lines;
    // a degraded one is Cleared without a time.
    void stop();

    bool degraded(const QString& host) const;
    std::optional<qint64> degradedSinceMs(const QString& host) const;
    QStringList hosts() const;

signals:
    void line(const QString& text);
    void Raised(const QString& host, const QDateTime& since, const QString& reason);
    void AlertDue(const QString& host);
    // at: when it was usable again; invalid when it went down instead.
    void Cleared(const QString& host, const QDateTime& at);

private:
    struct Host {
        explicit Host(const DegradedSettings& s) : Judge(s) {}
        DegradedJudge Judge;
        QTimer Alert;
        bool Down = false;      // until its next reply: the outage's losses are DOWN's, not judged
        qint64 LastAtMs = 0;    // of the last echo judged
        qint64 DownAfterMs = 0; // the last echo judged before the down: later ones are the outage's
    };
    Host* find(const QString& host) const;
    void end(const QString& host, Host& h, const QDateTime& at);
    void report(const EchoOutcome& o, Host& h, DegradedJudge::Change change);

    DegradedSettings Settings;
    QStringList Targets;
    QString MainHost;
    std::map<QString, std::unique_ptr<Host>> Hosts;
};
