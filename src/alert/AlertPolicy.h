#pragma once

#include "alert/AlertMessage.h"
#include "alert/HoldBook.h"
#include "alert/RepeatTimer.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class AlertChannel;
class QTimer;

// When the alert's channels send and how often they try. The alert falls due after the SMS
// delay (whether or not any SMS number is checked), repeats every repeatMinutes from that first
// alert while the link stays down (by the clock, whatever the echoes do), and, when asked
// (on_recovery, as for the SMS), a recovery message follows when the link comes back after an
// alert. Each
// recipient of each channel gets the messages in order, one at a time; a failed attempt is
// tried again after each of retryDelays as long as that stays within the repeat interval,
// then the message counts as failed with the last reason.
//
// While the uplink is down, channels that need it hold their messages and send them when it
// is back, saying how long it was down; a channel that needs no uplink sends at once. The rule
// is the same for the channels that take whole messages (SMS by mail), each host's apart; they
// serve their recipients and report them themselves.
//
// While a maintenance window or a silence covers a host, its alerts are held, nothing else:
// an alert that falls due then is not sent, and one that comes back inside sends nothing; one
// still down (or degraded) when the hold ends is alerted then, saying so. An alert sent before
// the hold keeps its recovery whenever the link comes back; only its repeats are held.
class AlertPolicy : public QObject {
    Q_OBJECT

public:
    // Messages one recipient may have waiting; an older one is dropped (and counted failed).
    static constexpr int kMaxWaiting = 8;

    explicit AlertPolicy(QObject* parent = nullptr);
    ~AlertPolicy() override;

    // The policy takes the channel over (as its QObject child).
    void addChannel(AlertChannel* channel);
    // Drops the channel of that name (or every channel) and what it had waiting.
    void removeChannel(const QString& name);
    void clearChannels();
    const QList<AlertChannel*>& channels() const { return FChannels; }
    QStringList channelNames() const;

    // A change reaches the outages under way at once: their next repeat is the next multiple of
    // the new interval from their first alert.
    void setRepeatMinutes(int minutes);
    // The timers between repeats (tests run them on their own clock).
    void setRepeatTimers(RepeatTimer::Maker maker) { FRepeatTimers = std::move(maker); }
    // The "SMS Alert" group's text as it is now, read at each repeat; unset: the text the alert
    // fell due with.
    void setAlertText(std::function<QString()> text) { FAlertText = std::move(text); }
    // How long a message may wait for the uplink; then it goes all the same, saying so.
    void setHoldMaxMinutes(int minutes) { setHoldMaxMs(qMax(1, minutes) * 60'000); }
    void setHoldMaxMs(int ms) { FHoldMaxMs = ms; } // tests shorten it
    // Whether a recovery message follows an alert (off by default, as the setting is).
    void setOnRecovery(bool on) { FOnRecovery = on; }
    void setRetryDelaysMs(QList<int> delays) { FRetryDelaysMs = std::move(delays); }
    // The window's sender tag, asked at each message: set, it leads every text ("<tag>: "), as
    // the mail's body names it.
    void setSenderTag(std::function<QString()> tag) { FSenderTag = std::move(tag); }

    // The link monitor's news. text: the alert text of the "SMS Alert" group.
    // reason: why, when the program knows more than that it does not answer (it flaps).
    void linkWentDown(const QString& target, const QDateTime& since, const QString& reason = {});
    void alertDue(const QString& text);
    void linkCameUp(const QString& target, const QDateTime& at);
    // Where the path to the main host stops: its alerts carry it beside the designed text.
    void mainPath(const QStringList& forms);
    // The same news of another watched host, each host's outage apart from the main one's.
    void targetWentDown(const QString& host, const QDateTime& since, const QString& reason = {});
    void targetAlertDue(const QString& host, const QString& text);
    // Where the path to a host that is down stops (forms longest first): its alerts carry it.
    void targetPath(const QString& host, const QStringList& forms);
    void targetCameUp(const QString& host, const QDateTime& at);
    // A host that answers but is unusable: its own alert, after its own delay (the caller's),
    // repeated and recovered as an outage is. reason: the list's words ("loss 8.0 % ...").
    void degradedRaised(const QString& host, const QDateTime& since, const QString& reason);
    void degradedAlertDue(const QString& host);
    // at: when it was usable again; invalid: it went down instead (no message of its own).
    void degradedCleared(const QString& host, const QDateTime& at);
    // A host's route moved while it is up: one message through every channel, no outage.
    void pathChanged(const QString& host, const QString& text);
    // Monitoring stopped: every outage ends here, with no recovery and no more repeats.
    void endOutages();
    // The program ends: every outage ends, and nothing waiting goes out.
    void halt();
    // The watched hosts beside the main one now: the outages of the others end.
    void keepTargets(const QStringList& hosts);

    // The maintenance windows and the silences now; the book is read again at once.
    void setMaintenance(QList<MaintenanceWindow> windows);
    void setSilences(QList<HoldPeriod> silences);
    // The book read at the clock's now: lines for each period begun or ended, and the alerts
    // held for a host no longer covered sent. Runs by itself at each change.
    void checkHolds();
    // What holds the host's alerts now (nullopt: nothing).
    std::optional<HoldPeriod> holding(const QString& host) const;
    // Whether any window or silence is set (the status and metrics show the holds only then).
    bool holdsInUse() const { return FHoldsInUse; }
    void setHoldsInUse(bool inUse) { FHoldsInUse = inUse; }
    // A host's desktop notice of DOWN waits as its alert does.
    bool noticeHeld(const QString& host) const { return holding(host).has_value(); }

    // The uplink's state (all channels send while it is up, the default).
    void setUplinkUp(bool up);
    bool uplinkUp() const { return FUplinkUp; }

    // A test message through one channel, or through all: tried once, never held.
    void sendTest(AlertChannel* channel = nullptr);

    // True while any message is under way or waiting.
    bool busy() const;

    // The message texts.
    // reason: why the host is down, when the program knows (a name that does not resolve).
    static AlertMessage downMessage(const QString& host, const QString& text,
                                    const QDateTime& since, AlertMessage::Kind kind,
                                    const QString& reason = {});
    static AlertMessage upMessage(const QString& host, const QDateTime& since, qint64 downSeconds);
    static AlertMessage testMessage();
    static AlertMessage degradedMessage(const QString& host, const QString& reason,
                                        const QDateTime& since);
    static AlertMessage healthyMessage(const QString& host, const QDateTime& since,
                                       qint64 degradedSeconds);

signals:
    // Each message's final outcome at each recipient.
    void outcome(const AlertOutcome& outcome);
    // A test message's outcome (not a result of the alert: no line, no history).
    void testOutcome(const AlertOutcome& outcome);
    // A result line, to be shown and logged with its own stamp.
    void line(const QString& text);
    // A period began or ended.
    void holdsChanged();
    // A host still down when its hold ended: its alert went now, and its notice may too.
    void stillDownAfterHold(const QString& host);

private:
    struct Pending {
        AlertMessage message;
        bool test = false;
        bool held = false; // waited for the uplink
    };
    struct Delivery;
    struct Outage {
        QString target;
        QDateTime since;
        QString reason;
        QString text; // the alert's text as it fell due
        QStringList pathForms;
        bool main = false;     // the main host's
        bool degraded = false; // up but unusable, not down
        bool alertDue = false;
        bool heldDue = false; // fell due while held, not sent
        QString heldBy;       // the window that held it; empty: a silence
        QDateTime firstAlert;
        std::unique_ptr<RepeatTimer> repeat;
    };
    using Key = std::pair<AlertChannel*, QString>;

    void wentDown(Outage& o, const QString& target, const QDateTime& since);
    void due(Outage& o, const QString& text);
    static void withPath(AlertMessage& m, const QStringList& forms);
    void armRepeat(Outage& o);
    void repeatDue(Outage& o);
    void cameUp(Outage& o, const QString& target, const QDateTime& at);
    void stillBad(Outage& o);
    void fire(const AlertMessage& message, AlertChannel* only, bool test);
    void pump(Delivery& d);
    void pumpWhole(Delivery& d);
    Delivery& lane(AlertChannel* channel, const QString& key);
    void channelFinished(AlertChannel* channel, const QString& recipient, bool sent,
                         const QString& reason, const QString& kind);
    void finish(Delivery& d, bool sent, const QString& reason, const QString& kind);
    void report(const Delivery& d, const Pending& p, bool sent, const QString& reason,
                const QString& kind);

    QList<AlertChannel*> FChannels;
    std::map<Key, std::unique_ptr<Delivery>> FDeliveries;
    // A peer's "not before" for its recipient's next try, until that failure is handled.
    std::map<Key, qint64> FRetryHints;
    qint64 takeRetryHint(AlertChannel* channel, const QString& recipient);
    QList<int> FRetryDelaysMs;
    std::function<QString()> FSenderTag;
    int FRepeatMinutes = 0;
    RepeatTimer::Maker FRepeatTimers = RepeatTimer::system();
    std::function<QString()> FAlertText;
    bool FOnRecovery = false;

    Outage FMain;
    std::map<QString, Outage> FTargets;
    std::map<QString, Outage> FDegraded; // the main host's too, by its address
    // Hosts whose DEGRADED alert was sent and then cut short by an outage: their coming up
    // again is that alert's recovery too, even when the outage itself was too short to alert.
    QSet<QString> FDegradedCut;

    HoldBook FHolds;
    QList<HoldPeriod> FActiveHolds;
    std::unique_ptr<RepeatTimer> FHoldCheck;
    bool FHoldsInUse = false;

    bool FUplinkUp = true;
    QDateTime FUplinkDownSince;
    int FHoldMaxMs = 10 * 60'000;
    std::unique_ptr<QTimer> FHoldTimer;
    bool FHeldTooLong = false; // the uplink is still down, but nothing waits for it any more
    bool holding() const { return !FUplinkUp && !FHeldTooLong; }
    void release(const QString& note);
};
