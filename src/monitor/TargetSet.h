#pragma once

#include "metrics/LinkStateView.h"
#include "monitor/EchoOutcome.h"
#include "monitor/TargetSettings.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include <memory>
#include <optional>
#include <vector>

class ProbeTransport;
class TargetWatch;

// The hosts watched beside the main one, and the witnesses beyond our own uplink: one watch
// per host, each judged by the designed rule on the main host's schedule or by the fast rule.
// Started and stopped with the main session; reports state changes as lines and signals.
class TargetSet : public QObject {
    Q_OBJECT
public:
    explicit TargetSet(QObject* parent = nullptr);
    ~TargetSet() override;

    // Takes effect at the next start.
    void setSettings(const TargetSettings& settings) { Settings = settings; }
    // Takes effect at once while running: only the hosts added or removed start or stop.
    void apply(const TargetSettings& settings);
    // The main host, set before each start: named in targets= too, it is one host. By the
    // designed rule it is the main monitor's alone; by the fast rule its watch here, watch 0,
    // judges it for the main monitor and it is no extra target.
    void setMainHost(const QString& host) { MainKey = TargetSettings::hostKey(host); }
    bool judgesMainHost() const;
    // The main host's watch while this set judges it; nullptr otherwise.
    TargetWatch* watchZero() const { return MainWatch.get(); }
    const TargetSettings& settings() const { return Settings; }
    // Which of the configured hosts can be watched (all unless set): the others get no watch,
    // at the next start or apply.
    void setWatchable(std::function<bool(const QString& host)> watchable) {
        Watchable = std::move(watchable);
    }
    bool configured() const { return !Settings.Targets.isEmpty() || !Settings.Witness.isEmpty(); }

    // Watches every configured host through probes (which outlive the set's run) with the
    // main host's interval (seconds) and timeout (ms).
    void start(ProbeTransport& probes, int intervalS, int timeoutMs);
    // Every echo out is dropped without a line.
    void stop();
    bool running() const { return Running; }

    int downCount() const;                // extra targets down
    QStringList hosts() const;            // the extra targets, as configured
    std::optional<bool> uplinkUp() const; // nullopt when no witness is set

    // For the status page: each extra target, and the uplink as one entry.
    QVector<TargetStatus> statuses() const;
    std::optional<TargetStatus> uplinkStatus() const;
    // A target's outage: its first failed echo (from LinkWentDown on) and its first reply
    // (from LinkCameUp on). Invalid for a host not watched.
    QDateTime outageStart(const QString& host) const;
    QDateTime outageEnd(const QString& host) const;
    // Why a target is down, when known (its name does not resolve); "" otherwise.
    QString downReason(const QString& host) const;

    // The main host's state (nullopt: not known yet): while it answers, our uplink works.
    // since: when that state began (its outage's first failed echo, or the reply that ended it).
    void setMainHostUp(std::optional<bool> up, const QDateTime& since = {});

    // The SMS delay (down seconds before an alert), read at every down second.
    void setSmsDelay(std::function<int()> smsDelay) { SmsDelay = std::move(smsDelay); }
    // What follows a target's DOWN line (where its path stops), asked as the line is made.
    void setDownSuffix(std::function<QString(const QString& host)> suffix) {
        DownSuffix = std::move(suffix);
    }

signals:
    void EchoJudged(const EchoOutcome& outcome);
    // A reply to an echo of any watched host (watch 0's too) that EchoJudged (or watch 0's
    // judged) reported lost: outcome.Late, its round trip, after that loss.
    void EchoAnsweredLate(const EchoOutcome& outcome);
    void LinkWentDown(const QString& host);
    void LinkCameUp(const QString& host);
    // Every down of a target, LinkWentDown's and those a flapping target does not say.
    void Unreachable(const QString& host);
    // A target changes state too often ([monitor] flap_changes= in flap_minutes=): said once,
    // its changes are not reported until it settles, up or down.
    void LinkFlapping(const QString& host);
    void LinkSettled(const QString& host, bool up);
    void UplinkChanged(bool up);
    // A target's alert after the SMS delay, and each later down second (repeats).
    void AlertDue(const QString& host);
    void DownTickCounted(const QString& host, int downTicks, int smsDelay);
    // A line for the list and the log (stamped there).
    void line(const QString& text);
    // Watch 0 came (before its first probe) or went (nullptr): whoever reports the main host
    // listens to it.
    void WatchZeroChanged(TargetWatch* watch);

private:
    std::unique_ptr<TargetWatch> makeTarget(const QString& host);
    std::unique_ptr<TargetWatch> makeWitness(const QString& host);
    std::unique_ptr<TargetWatch> makeMain(const QString& host);
    QStringList extraHosts() const; // the watchable targets less the main host
    QStringList witnesses() const;  // the watchable witnesses
    bool connectsAny() const;
    void followMain();
    void dropWatchZero();
    void judged(TargetWatch& watch, const EchoOutcome& outcome);
    void stateChanged(TargetWatch& watch);
    void flappingBegan(TargetWatch& watch);
    void uplinkCheck();
    QDateTime uplinkChangedAt(bool down) const;

    TargetSettings Settings;
    std::function<int()> SmsDelay;
    std::function<bool(const QString& host)> Watchable;
    std::function<QString(const QString& host)> DownSuffix;
    std::vector<std::unique_ptr<TargetWatch>> Targets;
    std::vector<std::unique_ptr<TargetWatch>> Witnesses;
    QString MainKey;
    std::unique_ptr<TargetWatch> MainWatch;
    bool Running = false;
    ProbeTransport* Probes = nullptr; // of the run under way
    int IntervalS = 0;
    int TimeoutMs = 0;
    std::optional<bool> Uplink;
    QDateTime UplinkSince;
    std::optional<bool> MainUp;
    QDateTime MainSince;
    bool UplinkHeard = false;      // a witness has answered this session
    QStringList SaidNeverAnswered; // witnesses named so this run
};
