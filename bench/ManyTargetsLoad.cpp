// Echoes to many hosts at once through HostEchoes, as the fast mode sends them: one timer per
// host, an echo every period, each waiting up to the timeout. The process to measure in
// bench/many_targets.sh (which sets up the namespace and runs fping beside it).
//   bench_many_targets_load <seconds> <period ms> <host> [host ...]
// Prints what came back at the end: sent, replied, failed (to stderr).

#include "icmp/HostEchoes.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <seconds> <period ms> <host> [host ...]\n", argv[0]);
        return 2;
    }
    const int seconds = std::atoi(argv[1]);
    const int periodMs = std::atoi(argv[2]);
    QString reason, remedy;
    auto echoes = HostEchoes::open(&reason, &remedy);
    if (!echoes) {
        std::fprintf(stderr, "%s %s\n", qPrintable(reason), qPrintable(remedy));
        return 1;
    }
    long sent = 0, replied = 0, failed = 0;
    std::vector<std::unique_ptr<QTimer>> timers;
    for (int i = 3; i < argc; ++i) {
        const QString host = QString::fromLocal8Bit(argv[i]);
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(periodMs);
        QObject::connect(timer.get(), &QTimer::timeout, [&, host] {
            ++sent;
            echoes->send(host, 1000, [&](const HostEchoes::Result& r) {
                ++(r.replied ? replied : failed);
            });
        });
        // Spread over the period, as targets started one after the other would be.
        QTimer::singleShot(periodMs * (i - 3) / (argc - 3), timer.get(),
                           qOverload<>(&QTimer::start));
        timers.push_back(std::move(timer));
    }
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    std::fprintf(stderr, "sent %ld, replied %ld, failed %ld\n", sent, replied, failed);
    return 0;
}
