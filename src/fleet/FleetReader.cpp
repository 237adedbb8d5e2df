/*
 * Runs the rounds: round() starts a SiteFetch for each site that has none under way, fetched()
 * stores the outcome in the site's View, and publish() judges all views and emits the rendered
 * page. Awaited marks the sites the open round still waits for; the page goes out when none is
 * left or, at the latest, when the next refresh begins. An answer that comes after the page still
 * updates the View and shows on the next one.
 */
#include "fleet/FleetReader.h"

#include "fleet/FleetJudge.h"
#include "fleet/FleetReadTexts.h"
#include "fleet/SiteStatusJson.h"
#include "metrics/FleetPageHtml.h"
#include "platform/Clock.h"

namespace T = FleetReadTexts;

namespace {

qint64 nowMs() {
    return Clock::current().nowMs();
}

} // namespace

FleetReader::FleetReader(const FleetSettings& settings, const FetchLimits& limits, QObject* parent)
    : QObject(parent), Settings(settings), Limits(limits), Refresh(this) {
    // Needed to carry FleetPages through a queued signal to another thread.
    qRegisterMetaType<FleetPages>();
    if (!Settings.CaFile.isEmpty()) {
        Extra = QSslCertificate::fromPath(Settings.CaFile, QSsl::Pem,
                                          QSslCertificate::PatternSyntax::FixedString);
        if (Extra.isEmpty())
            CaProblem = QString::fromLatin1(T::kCaUnreadable).arg(Settings.CaFile);
    }
    const qint64 now = nowMs();
    for (const SiteAddress& a : std::as_const(Settings.Sites)) {
        Site s;
        s.Address = a;
        s.View.Name = a.name();
        s.View.Address = a.Written;
        s.View.SilentSinceMs = now;
        Sites.append(s);
    }
    connect(&Refresh, &QTimer::timeout, this, &FleetReader::round);
}

// The reads are deleted here, while Sites still exists; left to the QObject parent, they would
// outlive the members.
FleetReader::~FleetReader() {
    for (Site& s : Sites)
        delete s.Reading;
}

void FleetReader::start() {
    Refresh.start(Settings.RefreshSeconds * 1000);
    round();
}

void FleetReader::round() {
    if (RoundOpen)
        publish(); // the last round's page, with what came in time
    RoundOpen = true;
    Starting = true;
    RoundClock.start();
    for (int i = 0; i < Sites.size(); ++i) {
        Site& s = Sites[i];
        if (s.Reading)
            continue; // one read per site at a time; this one is still within its bounds
        // Without the configured authorities an https site is not contacted at all; plain http
        // sites are still read.
        if (s.Address.Tls && !CaProblem.isEmpty()) {
            fetched(i, false, {}, CaProblem);
            continue;
        }
        // With A and B fresh and C silent, the page waits for A and B only; C is read all the
        // same.
        s.Awaited = FirstRound || s.View.Fresh;
        s.Reading = new SiteFetch(s.Address, Extra, Limits, this);
        connect(s.Reading, &SiteFetch::finished, this,
                [this, i](bool ok, const QByteArray& body, const QString& problem) {
                    fetched(i, ok, body, problem);
                });
        s.Reading->start();
    }
    FirstRound = false;
    Starting = false;
    bool waiting = false;
    for (const Site& s : std::as_const(Sites))
        waiting = waiting || s.Awaited;
    if (!waiting)
        publish();
}

void FleetReader::fetched(int index, bool ok, const QByteArray& body, const QString& problem) {
    Site& s = Sites[index];
    if (s.Reading) {
        s.Reading->disconnect(this);
        s.Reading->deleteLater();
        s.Reading = nullptr;
    }
    FleetSite& v = s.View;
    QString why = problem;
    if (ok && SiteStatusJson::read(body, &v, &why)) {
        v.Fresh = true;
        v.EverAnswered = true;
        v.AnsweredMs = nowMs();
        v.Problem.clear();
    } else {
        // Only the step from fresh to silent sets the time, so repeated failures keep the moment
        // of the last good answer.
        if (v.Fresh)
            v.SilentSinceMs = v.AnsweredMs.value_or(nowMs());
        v.Fresh = false;
        v.Problem = why;
    }
    const bool wasAwaited = s.Awaited;
    s.Awaited = false;
    // A site nobody waits for must not publish a second page, and while Starting is set round()
    // itself decides after its loop.
    if (!RoundOpen || !wasAwaited || Starting)
        return;
    for (const Site& other : std::as_const(Sites))
        if (other.Awaited)
            return;
    publish();
}

void FleetReader::publish() {
    RoundOpen = false;
    // Reads still running lose their claim: the next round skips them before it sets Awaited, so
    // it does not wait for them either.
    for (Site& s : Sites)
        s.Awaited = false;
    const qint64 waited = RoundClock.isValid() ? RoundClock.elapsed() : 0;
    QElapsedTimer renderClock;
    renderClock.start();
    FleetReport r;
    r.NowMs = nowMs();
    r.RefreshSeconds = Settings.RefreshSeconds;
    r.Sites.reserve(Sites.size());
    for (const Site& s : std::as_const(Sites))
        r.Sites.append(s.View);
    r.Verdicts = FleetJudge::judge(r.Sites, Settings.Agree);
    const FleetPages pages = FleetPageHtml::pages(r);
    emit roundTimes(waited, renderClock.elapsed());
    emit rendered(pages);
}
