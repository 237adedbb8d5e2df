// The fleet page over 50 sites of 10 targets each, every site a fake on loopback serving a
// recorded /api/status (bench/data, from a netvigild watching 10 hosts):
//   BM_RenderFleet        the report (50 statuses read, the verdict on the 10 targets all
//                         sites share) rendered to /fleet and /api/fleet; page bytes as
//                         counters (goal: under 100 ms; it runs on the reader's thread, never
//                         the echoes')
//   BM_ReadRound/<slow>   one refresh of the reader on its own thread: how long the page waited
//                         for its sites (manual time), with <slow> = 1 a 51st site that accepts
//                         and never answers. first_wait_ms: the first round (every site
//                         awaited, so the slow one holds it up to its bound); the rest: what
//                         one slow site costs the others from then on (goal: nothing).
//                         rss_growth_kB: the process's resident growth over the rounds.
#include "BenchMain.h"

#include "fleet/FleetJudge.h"
#include "fleet/FleetReader.h"
#include "fleet/SiteStatusJson.h"
#include "metrics/FleetPageHtml.h"

#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <memory>
#include <vector>

namespace {

constexpr int kSites = 50;

QByteArray recorded() {
    QFile f(QStringLiteral(NV_SOURCE_DIR "/bench/data/fleet_status_10_targets.json"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

long rssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// A site that answers every GET with the recorded body, or (silent) never answers.
class FakeSite : public QTcpServer {
public:
    FakeSite(const QByteArray& body, bool silent) : Body(body), Silent(silent) {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                if (Silent)
                    continue;
                connect(s, &QTcpSocket::readyRead, s, [s, this] {
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                             "Connection: close\r\nContent-Length: " +
                             QByteArray::number(Body.size()) + "\r\n\r\n" + Body);
                    s->disconnectFromHost();
                });
            }
        });
    }

private:
    QByteArray Body;
    bool Silent;
};

void BM_RenderFleet(benchmark::State& state) {
    const QByteArray body = recorded();
    QVector<FleetSite> sites(kSites);
    for (int i = 0; i < kSites; ++i) {
        QString problem;
        sites[i].Name = QStringLiteral("10.0.%1.2:9860").arg(i);
        sites[i].Fresh = sites[i].EverAnswered = true;
        SiteStatusJson::read(body, &sites[i], &problem);
    }
    FleetPages pages;
    for (auto _ : state) {
        FleetReport r;
        r.NowMs = QDateTime::currentMSecsSinceEpoch();
        r.RefreshSeconds = 15;
        QVector<FleetSite> read = sites;
        for (FleetSite& s : read) {
            QString problem;
            SiteStatusJson::read(body, &s, &problem);
        }
        r.Sites = read;
        r.Verdicts = FleetJudge::judge(r.Sites, {});
        pages = FleetPageHtml::pages(r);
        benchmark::DoNotOptimize(pages);
    }
    state.counters["html_bytes"] = double(pages.Html.size());
    state.counters["json_bytes"] = double(pages.Json.size());
}
BENCHMARK(BM_RenderFleet)->Unit(benchmark::kMillisecond);

void BM_ReadRound(benchmark::State& state) {
    const bool slow = state.range(0) == 1;
    const QByteArray body = recorded();
    std::vector<std::unique_ptr<FakeSite>> fakes;
    FleetSettings settings;
    settings.RefreshSeconds = 1;
    for (int i = 0; i < kSites + (slow ? 1 : 0); ++i) {
        fakes.push_back(std::make_unique<FakeSite>(body, i == kSites));
        settings.Sites.append(*FleetSettings::parseSite(
            QStringLiteral("http://127.0.0.1:%1").arg(fakes.back()->serverPort())));
    }
    FetchLimits limits;
    limits.FirstByteMs = 800; // below the refresh, so the first round shows its bound
    QThread thread;
    auto* reader = new FleetReader(settings, limits);
    reader->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, reader, &QObject::deleteLater);
    QList<std::pair<qint64, qint64>> rounds;
    QEventLoop loop;
    QObject::connect(reader, &FleetReader::roundTimes, &loop, [&](qint64 waited, qint64 render) {
        rounds.append({waited, render});
        loop.quit();
    });
    const long rssBefore = rssKb();
    thread.start();
    QMetaObject::invokeMethod(reader, &FleetReader::start, Qt::QueuedConnection);
    loop.exec(); // the first round
    const qint64 firstWait = rounds.last().first;
    double renderMs = 0;
    for (auto _ : state) {
        loop.exec();
        state.SetIterationTime(double(rounds.last().first) / 1000.0);
        renderMs += double(rounds.last().second);
    }
    state.counters["first_wait_ms"] = double(firstWait);
    state.counters["render_ms"] = renderMs / double(state.iterations());
    state.counters["rss_growth_kB"] = double(rssKb() - rssBefore);
    thread.quit();
    thread.wait();
}
BENCHMARK(BM_ReadRound)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace

NV_CORE_BENCHMARK_MAIN();
