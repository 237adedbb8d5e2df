#pragma once

// One program run as a whole process and measured from outside by the kernel's own accounting
// of the finished child (wait4): user and system CPU, peak resident set (maxrss) and wall time.
// Benchmarks measure our side and the tool they compare with through this, so both figures mean
// the same; a fresh process for each case also keeps an earlier case's freed buffers out of a
// later case's peak. The program is started by bench_launch (Launch.cpp), a static launcher of
// 700 kB beside the benchmark: a child forked from the benchmark itself would report at
// least the benchmark's own size as its peak, which the kernel keeps across exec. With it, the
// peak is the program's own VmHWM whenever that is above the launcher's (every program measured
// here is).
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace benchproc {

struct Figures {
    bool ok = false; // started, exited normally with status 0, within the time bound
    int exitCode = -1;
    double userS = 0, sysS = 0, wallS = 0;
    long maxRssKb = 0;
    QByteArray out; // standard output (at most the first MB), standard error discarded
    QString error;
    double cpuS() const { return userS + sysS; }
};

// This program's own path, to run one case of it in a process of its own.
inline QString self() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? QString::fromLocal8Bit(path, int(n)) : QString();
}

// The launcher's path: beside this program.
inline QString launcher() {
    const QString me = self();
    return me.left(me.lastIndexOf(u'/') + 1) + QStringLiteral("bench_launch");
}

// The launcher's report: "pid P" and "status S user_us U sys_us Y maxrss_kb M".
struct Report {
    pid_t pid = 0;
    bool ended = false;
    int status = 0;
    long long userUs = 0, sysUs = 0;
    long maxRssKb = 0;
};
inline void readReport(const QByteArray& text, Report* r) {
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        if (w.size() == 2 && w[0] == "pid")
            r->pid = pid_t(w[1].toInt());
        else if (w.size() == 8 && w[0] == "status") {
            r->ended = true;
            r->status = w[1].toInt();
            r->userUs = w[3].toLongLong();
            r->sysUs = w[5].toLongLong();
            r->maxRssKb = w[7].toLong();
        }
    }
}

// Runs argv[0] (looked up on PATH) through the launcher, with standard input from /dev/null.
inline Figures run(const QStringList& argv, int timeoutMs = 600000) {
    Figures f;
    const QString launch = launcher();
    if (::access(launch.toLocal8Bit().constData(), X_OK) != 0) {
        f.error =
            QStringLiteral("%1: %2").arg(launch, QString::fromLocal8Bit(std::strerror(errno)));
        return f;
    }
    constexpr int kReportFd = 3; // as the launcher is told
    std::vector<QByteArray> bytes{launch.toLocal8Bit(), QByteArray::number(kReportFd)};
    for (const QString& a : argv)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> args;
    for (QByteArray& b : bytes)
        args.push_back(b.data());
    args.push_back(nullptr);

    int outFds[2], reportFds[2];
    if (::pipe2(outFds, O_CLOEXEC) != 0) {
        f.error = QStringLiteral("pipe: %1").arg(std::strerror(errno));
        return f;
    }
    if (::pipe2(reportFds, O_CLOEXEC) != 0) {
        f.error = QStringLiteral("pipe: %1").arg(std::strerror(errno));
        ::close(outFds[0]);
        ::close(outFds[1]);
        return f;
    }
    QElapsedTimer wall;
    wall.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(outFds[1], 1);
        ::dup2(null, 2);
        if (reportFds[1] == kReportFd)
            ::fcntl(kReportFd, F_SETFD, 0);
        else
            ::dup2(reportFds[1], kReportFd);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(outFds[1]);
    ::close(reportFds[1]);
    if (pid < 0) {
        ::close(outFds[0]);
        ::close(reportFds[0]);
        f.error = QStringLiteral("fork: %1").arg(std::strerror(errno));
        return f;
    }
    bool timedOut = false;
    QByteArray reportText;
    Report report;
    char buffer[65536];
    pollfd p[2] = {{outFds[0], POLLIN, 0}, {reportFds[0], POLLIN, 0}};
    while (p[0].fd >= 0 || p[1].fd >= 0) {
        const qint64 left = timeoutMs - wall.elapsed();
        if (left <= 0) {
            timedOut = true;
            readReport(reportText, &report);
            // The program is ours, started through the launcher; the launcher then reports.
            ::kill(report.pid > 0 ? report.pid : pid, SIGKILL);
            break;
        }
        if (::poll(p, 2, int(std::min<qint64>(left, 1000))) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || p[i].revents == 0)
                continue;
            const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(p[i].fd);
                p[i].fd = -1;
                continue;
            }
            QByteArray& into = i == 0 ? f.out : reportText;
            if (into.size() < (1 << 20))
                into.append(buffer, int(n));
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    for (int i = 0; i < 2; ++i)
        if (p[i].fd >= 0) {
            if (i == 1)
                for (ssize_t n; (n = ::read(p[i].fd, buffer, sizeof buffer)) > 0;)
                    reportText.append(buffer, int(n));
            ::close(p[i].fd);
        }
    f.wallS = double(wall.nsecsElapsed()) / 1e9;
    readReport(reportText, &report);
    if (timedOut) {
        f.error =
            QStringLiteral("%1 did not finish in %2 s").arg(argv.value(0)).arg(timeoutMs / 1000);
        return f;
    }
    if (!report.ended) {
        f.error = QStringLiteral("%1 was not started (bench_launch status %2)")
                      .arg(argv.value(0))
                      .arg(status);
        return f;
    }
    f.userS = double(report.userUs) / 1e6;
    f.sysS = double(report.sysUs) / 1e6;
    f.maxRssKb = report.maxRssKb;
    if (!WIFEXITED(report.status)) {
        f.error =
            QStringLiteral("%1 ended by signal %2").arg(argv.value(0)).arg(WTERMSIG(report.status));
        return f;
    }
    f.exitCode = WEXITSTATUS(report.status);
    f.ok = f.exitCode == 0;
    if (!f.ok)
        f.error = QStringLiteral("%1 exited with %2").arg(argv.value(0)).arg(f.exitCode);
    return f;
}

// min, median, max of a list of figures.
struct Spread {
    double min = 0, median = 0, max = 0;
};
inline Spread spread(std::vector<double> v) {
    Spread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.max = v.back();
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return s;
}

} // namespace benchproc
