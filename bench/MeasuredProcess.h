#pragma once

// One program run as a whole process and measured from outside by the kernel's own accounting
// of the finished child (wait4): user and system CPU, peak resident set (maxrss, the VmHWM of
// the whole process) and wall time. Benchmarks measure our side and the tool they compare with
// through this, so both figures mean the same; a fresh process for each case also keeps an
// earlier case's freed buffers out of a later case's peak.
#include <QByteArray>
#include <QElapsedTimer>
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

// Runs argv[0] (looked up on PATH) with standard input from /dev/null.
inline Figures run(const QStringList& argv, int timeoutMs = 600000) {
    Figures f;
    std::vector<QByteArray> bytes;
    for (const QString& a : argv)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> args;
    for (QByteArray& b : bytes)
        args.push_back(b.data());
    args.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        f.error = QStringLiteral("pipe: %1").arg(std::strerror(errno));
        return f;
    }
    QElapsedTimer wall;
    wall.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(pipeFds[1], 1);
        ::dup2(null, 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        f.error = QStringLiteral("fork: %1").arg(std::strerror(errno));
        return f;
    }
    bool timedOut = false;
    char buffer[65536];
    for (;;) {
        const qint64 left = timeoutMs - wall.elapsed();
        if (left <= 0) {
            timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, int(std::min<qint64>(left, 1000))) < 0 && errno != EINTR)
            break;
        if (p.revents == 0)
            continue;
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (f.out.size() < (1 << 20))
            f.out.append(buffer, int(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    f.wallS = double(wall.nsecsElapsed()) / 1e9;
    f.userS = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
    f.sysS = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    f.maxRssKb = usage.ru_maxrss;
    if (timedOut) {
        f.error =
            QStringLiteral("%1 did not finish in %2 s").arg(argv.value(0)).arg(timeoutMs / 1000);
        return f;
    }
    if (!WIFEXITED(status)) {
        f.error = QStringLiteral("%1 ended by signal %2").arg(argv.value(0)).arg(WTERMSIG(status));
        return f;
    }
    f.exitCode = WEXITSTATUS(status);
    f.ok = f.exitCode == 0;
    if (!f.ok)
        f.error = QStringLiteral("%1 exited with %2").arg(argv.value(0)).arg(f.exitCode);
    return f;
}

// This program's own path, to run one case of it in a process of its own.
inline QString self() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? QString::fromLocal8Bit(path, int(n)) : QString();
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
