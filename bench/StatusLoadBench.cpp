// The status page under load beside the echo loop, in this process: a month of history for 20
// targets (an echo every 30 s each, every 50th lost, an outage a day on the first), the metrics
// server on loopback, and a second copy of this program as the clients: four loop "/",
// "/?range=30d", "/api/status" and "/api/history" while a fifth scrapes /metrics every 50 ms.
// A 10 ms timer on this thread stands for the echo path: how late it fires is how long the loop
// was held.
//   BM_StatusLoad/inline    every answer rendered on this thread, once per request (as the
//                           server did before its answers went to a thread of their own)
//   BM_StatusLoad/threaded  the history's reads and the rendering on the status thread, shared
//                           renders, the per-client budget
// Counters: hold_max_ms, hold_p99_ms, scrape_p50_ms, scrape_p99_ms, pages (answered 200),
// refused (429). Goal: hold and scrape p99 under 10 ms.

#include "history/HistoryRecorder.h"
#include "history/HistoryTexts.h"
#include "metrics/LinkStateView.h"
#include "metrics/MetricsServer.h"
#include "metrics/StatusService.h"
#include "monitor/HistoryStatusSource.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kDayMs = 86400000;
constexpr qint64 kIntervalS = 30;
constexpr int kTargets = 20;
constexpr int kSeconds = 10;
const qint64 kNow = QDateTime::currentMSecsSinceEpoch();

QString host(int i) {
    return QStringLiteral("10.0.0.%1").arg(i + 1);
}

class Watching : public LinkStateView {
public:
    QVector<TargetStatus> targets() const override {
        QVector<TargetStatus> all;
        for (int i = 0; i < kTargets; ++i)
            all.append({host(i), TargetStatus::State::Up, kNow - 3600000, 15.0, {}});
        return all;
    }
};

QTemporaryDir& monthDir() {
    static QTemporaryDir dir;
    static bool made = [] {
        HistoryDatabase db;
        db.open(dir.filePath(HistoryTexts::kFileName));
        for (int i = 0; i < kTargets; ++i) {
            QVector<EchoRecord> batch;
            qint64 n = 0;
            for (qint64 t = kNow - 30 * kDayMs; t < kNow; t += kIntervalS * 1000, ++n) {
                const bool lost = n % 50 == 0;
                batch.append({t + i * 100, host(i), lost ? 11010u : 0u,
                              std::uint32_t(15000 + n % 17 * 300), 64});
                if (batch.size() == 86400 / kIntervalS) {
                    db.write(batch, {}, {});
                    batch.clear();
                }
            }
            db.write(batch, {}, {});
        }
        QVector<EventRecord> events = {{kNow - 30 * kDayMs, LinkEvent::SessionStarted, host(0)}};
        for (int d = 1; d < 30; ++d) {
            events.append({kNow - d * kDayMs, LinkEvent::LinkDown, host(0)});
            events.append({kNow - d * kDayMs + 120000, LinkEvent::LinkUp, host(0)});
        }
        db.write({}, events, {});
        return true;
    }();
    Q_UNUSED(made);
    return dir;
}

// One request with Connection: close, blocking: the status code (0: none).
int exchange(quint16 port, const std::string& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int status = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
        const std::string req =
            "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        char buf[65536];
        std::string head;
        for (ssize_t n; (n = ::recv(fd, buf, sizeof(buf), 0)) > 0;)
            if (head.size() < 12)
                head.append(buf, std::size_t(n));
        if (head.size() >= 12)
            status = std::atoi(head.c_str() + 9);
    }
    ::close(fd);
    return status;
}

// The clients' side (this program with --clients PORT): prints each scrape's ms, then the
// counts of answers by status.
int runClients(quint16 port) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(kSeconds);
    const std::string paths[] = {"/", "/?range=30d", "/api/status", "/api/history?target=10.0.0.1"};
    std::vector<std::vector<int>> statuses(4);
    std::vector<std::thread> loopers;
    for (int i = 0; i < 4; ++i)
        loopers.emplace_back([&, i] {
            while (Clock::now() < end)
                statuses[i].push_back(exchange(port, paths[i]));
        });
    std::vector<double> scrapes;
    while (Clock::now() < end) {
        const auto t0 = Clock::now();
        exchange(port, "/metrics");
        scrapes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (std::thread& t : loopers)
        t.join();
    for (double s : scrapes)
        std::printf("scrape %.3f\n", s);
    for (const std::vector<int>& v : statuses)
        for (int s : v)
            std::printf("status %d\n", s);
    return 0;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

void BM_StatusLoad(benchmark::State& state) {
    const bool threaded = state.range(0) == 1;
    HistoryRecorder recorder(monthDir().filePath(HistoryTexts::kFileName), {});
    recorder.open();
    Watching watching;
    const QByteArray exposition(20000, 'm');
    for (auto _ : state) {
        HttpLimits limits;
        if (!threaded) { // one render per request, as before
            limits.StatusCacheMs = 0;
            limits.StatusWorkPerWindow = 1 << 30;
        }
        MetricsServer server([&] { return exposition; }, limits);
        if (threaded) {
            server.setStatusService(std::make_unique<HistoryStatusService>(watching, &recorder));
        } else {
            auto source = std::make_unique<HistoryStatusSource>();
            source->setSnapshot(StatusSnapshot::of(watching, &recorder));
            server.setStatusSource(std::move(source));
        }
        ListenAddress where;
        where.Address = QHostAddress::LocalHost;
        QString error;
        if (!server.listen(where, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        std::vector<double> holds;
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            holds.push_back(std::max(0.0, double(now - last) / 1e6 - 10.0));
            last = now;
        });
        tick.start();
        QProcess clients;
        clients.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--clients"), QString::number(server.port())});
        QByteArray out;
        QObject::connect(&clients, &QProcess::readyReadStandardOutput,
                         [&] { out += clients.readAllStandardOutput(); });
        clients.waitForStarted();
        while (clients.state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        out += clients.readAllStandardOutput();
        std::vector<double> scrapes;
        int pages = 0, refused = 0;
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith("scrape "))
                scrapes.push_back(line.mid(7).toDouble());
            else if (line == "status 200")
                ++pages;
            else if (line == "status 429")
                ++refused;
        }
        state.counters["hold_max_ms"] =
            holds.empty() ? 0 : *std::max_element(holds.begin(), holds.end());
        state.counters["hold_p99_ms"] = percentile(holds, 0.99);
        state.counters["scrape_p50_ms"] = percentile(scrapes, 0.50);
        state.counters["scrape_p99_ms"] = percentile(scrapes, 0.99);
        state.counters["pages"] = pages;
        state.counters["refused"] = refused;
    }
}
BENCHMARK(BM_StatusLoad)
    ->ArgName("threaded")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--clients") == 0)
        return runClients(quint16(std::atoi(argv[2])));
    QCoreApplication app(argc, argv);
    monthDir();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
