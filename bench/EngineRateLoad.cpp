// Echoes to many hosts at fixed rates through HostEchoes, the process bench/engine_rate.sh
// measures beside fping: one timer per host, an echo every period, each waiting up to the
// timeout. Sends for <seconds>, then waits for the echoes still out (at most their timeout)
// and prints on stdout: "sent <n> replied <n> failed <n> due <n> start <ms>", due being the echoes
// the timers should have sent from their start to the stop, start when the first timer started
// (ms after the process's own clock began, before the event loop and the engine opened).
//   bench_engine_rate_load <seconds> <period ms> <timeout ms> <host> [host ...]

#include "icmp/HostEchoes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {
constexpr int kFirstHostArg = 4;
// How often the end checks whether the last echoes are back.
constexpr int kDrainCheckMs = 10;
} // namespace

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    QCoreApplication app(argc, argv);
    if (argc <= kFirstHostArg) {
        std::fprintf(stderr, "usage: %s <seconds> <period ms> <timeout ms> <host> [host ...]\n",
                     argv[0]);
        return 2;
    }
    const int seconds = std::atoi(argv[1]);
    const int periodMs = std::atoi(argv[2]);
    const int timeoutMs = std::atoi(argv[3]);
    if (seconds <= 0 || periodMs <= 0 || timeoutMs <= 0) {
        std::fprintf(stderr, "seconds, period and timeout must be positive\n");
        return 2;
    }
    QString reason, remedy;
    auto echoes = HostEchoes::open(&reason, &remedy);
    if (!echoes) {
        std::fprintf(stderr, "%s %s\n", qPrintable(reason), qPrintable(remedy));
        return 1;
    }
    long sent = 0, replied = 0, failed = 0, due = 0;
    qint64 firstStartMs = -1;
    std::vector<qint64> startedMs(argc - kFirstHostArg, -1);
    const int hosts = argc - kFirstHostArg;
    std::vector<std::unique_ptr<QTimer>> timers;
    for (int i = kFirstHostArg; i < argc; ++i) {
        const QString host = QString::fromLocal8Bit(argv[i]);
        auto timer = std::make_unique<QTimer>();
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(periodMs);
        QObject::connect(timer.get(), &QTimer::timeout, [&, host] {
            ++sent;
            echoes->send(host, timeoutMs,
                         [&](const HostEchoes::Result& r) { ++(r.replied ? replied : failed); });
        });
        // Spread over the period, as targets started one after the other would be.
        QTimer::singleShot(int(qint64(periodMs) * (i - kFirstHostArg) / hosts), timer.get(),
                           [&, t = timer.get(), k = i - kFirstHostArg] {
                               t->start();
                               startedMs[k] = clock.elapsed();
                               if (firstStartMs < 0)
                                   firstStartMs = startedMs[k];
                           });
        timers.push_back(std::move(timer));
    }
    QTimer drain;
    drain.setInterval(kDrainCheckMs);
    QObject::connect(&drain, &QTimer::timeout, [&] {
        if (echoes->pending() == 0)
            app.quit();
    });
    // Precise: a coarse timer of this length may end the run 5 % early.
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, [&] {
        timers.clear();
        const qint64 stopMs = clock.elapsed();
        for (const qint64 s : startedMs)
            if (s >= 0)
                due += (stopMs - s) / periodMs;
        drain.start();
        // Echoes end by their timeout at the latest; this is only a backstop.
        QTimer::singleShot(timeoutMs + 1000, &app, &QCoreApplication::quit);
    });
    app.exec();
    std::printf("sent %ld replied %ld failed %ld due %ld start %lld\n", sent, replied, failed, due,
                static_cast<long long>(firstStartMs));
    return 0;
}
