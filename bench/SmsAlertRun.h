#pragma once

// What the alert benchmarks share: ten numbers, a host that records the result lines, one
// alert run to its end, and swaks sending the same ten messages.
#include "BuildConfig.h"
#include "MeasuredProcess.h"
#include "alert/AlertSettings.h"
#include "alert/SmsAlert.h"
#include "alert/SmsAlertHost.h"
#include "alert/SmtpClientMailer.h"
#include "smtp/SmtpClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace benchsms {

constexpr int kNumbers = 10;
inline const QString kBody = QStringLiteral("OT: Office  Link DOWN to 10.0.0.1");

// Runs the event loop until done() holds; sleeps between events (no spinning, which would
// take the CPU from the server on the same machine).
inline bool Pump(const std::function<bool()>& done, int timeoutMs = 600000) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline QString Number(int i) {
    return QStringLiteral("3598800000%1").arg(i, 2, 10, QLatin1Char('0'));
}

class BenchHost : public SmsAlertHost {
public:
    QString Host;
    quint16 Port = 0;
    QStringList Results;
    QStringList CheckedNumbers() const override {
        QStringList out;
        for (int i = 0; i < kNumbers; ++i)
            out << Number(i);
        return out;
    }
    QString SenderTag() const override { return QStringLiteral("Office"); }
    QString AlertText() const override { return QStringLiteral("Link DOWN to 10.0.0.1"); }
    QString SmtpHost() const override { return Host; }
    QString SmtpPort() const override { return QString::number(Port); }
    void ReportSmsResult(const QString& text) override { Results << text; }
    void Beep() override {}
};

// One alert to the ten numbers, from the trigger to the last result line: its time in
// seconds, or nothing with the reason in *error.
inline std::optional<double> RunAlert(const QString& host, quint16 port,
                                      const AlertSettings& settings, QString* error) {
    BenchHost h;
    h.Host = host;
    h.Port = port;
    TSmtpClient client;
    SmtpClientMailer mailer(client);
    SmsAlert alert(h, mailer);
    alert.SetSettings(settings);
    client.OnRequestDone = [&](TSmtpClientBase*, TSmtpRequest rq, quint16 code) {
        alert.SmtpClientRequestDone(rq, code);
    };
    QElapsedTimer t;
    t.start();
    alert.StartSmsAlert();
    if (!Pump([&] { return h.Results.size() == kNumbers; })) {
        *error = QStringLiteral("the alert did not finish");
        return std::nullopt;
    }
    const double seconds = t.nsecsElapsed() / 1e9;
    if (h.Results.filter(QStringLiteral("SMS send to")).size() != kNumbers) {
        *error = h.Results.join(QLatin1Char('\n'));
        return std::nullopt;
    }
    return seconds;
}

inline bool RunSwaks(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("swaks"), args);
    p.closeWriteChannel(); // swaks asks on standard input for anything left open
    if (!p.waitForFinished(600000))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// swaks sends the ten messages one after the other, each with `options` added; its time in
// seconds, or nothing when one failed.
inline std::optional<double> RunSwaksTen(const QString& host, quint16 port,
                                         const QStringList& options) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kNumbers; ++i) {
        const QString to = Number(i) + QLatin1Char('@') + BuildConfig::kSmsGatewayDomain;
        const QString data = QStringLiteral("To: %1\nMime-Version: 1.0\nContent-Type: "
                                            "text/plain; charset=\"iso-8859-1\"\n\n%2\n")
                                 .arg(to, kBody);
        if (!RunSwaks(QStringList{"--server", host, "--port", QString::number(port)} + options +
                      QStringList{"--from", "<>", "--to", to, "--data", data, "--silent", "3"}))
            return std::nullopt;
    }
    return t.nsecsElapsed() / 1e9;
}

// swaks sending the ten messages one after the other, as a shell loop: the whole of it runs as
// one process tree measured from outside (the shell's own part is a few forks, under 1 %).
inline QStringList SwaksTenCommand(const QString& host, quint16 port, const QStringList& options) {
    static const QString script = QStringLiteral(
        "host=$1 port=$2 domain=$3 body=$4 n=$5; shift 5; i=0\n"
        "while [ $i -lt $n ]; do\n"
        "  to=$(printf '3598800000%02d@%s' $i \"$domain\")\n"
        "  data=$(printf 'To: %s\\nMime-Version: 1.0\\nContent-Type: text/plain; "
        "charset=\"iso-8859-1\"\\n\\n%s\\n' \"$to\" \"$body\")\n"
        "  swaks --server \"$host\" --port \"$port\" \"$@\" --from '<>' --to \"$to\" "
        "--data \"$data\" --silent 3 </dev/null || exit 1\n"
        "  i=$((i + 1))\n"
        "done\n");
    return QStringList{QStringLiteral("sh"),
                       QStringLiteral("-c"),
                       script,
                       QStringLiteral("sh"),
                       host,
                       QString::number(port),
                       BuildConfig::kSmsGatewayDomain,
                       kBody,
                       QString::number(kNumbers)} +
           options;
}

inline double LoadAverage() {
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1;
        std::fclose(f);
    }
    return load;
}

// Our alert to the ten numbers as a whole process against swaks' ten, rounds alternated (the
// order turns each round), both measured from outside the same way (MeasuredProcess.h): wall
// and user+system CPU, start-up included on both sides, min / median / max and the ratio round
// by round. Returns false when a side failed.
inline bool CompareWholeProcesses(const char* what, const QStringList& ours,
                                  const QStringList& swaks, int rounds) {
    std::vector<double> wall[2], cpu[2], wallRatio, cpuRatio, load;
    for (int round = 0; round < rounds; ++round) {
        benchproc::Figures f[2];
        for (int k = 0; k < 2; ++k) {
            const int side = (k + round) % 2;
            f[side] = benchproc::run(side == 0 ? ours : swaks);
            if (!f[side].ok) {
                std::printf("%s: round %d: %s\n", what, round + 1, qPrintable(f[side].error));
                return false;
            }
        }
        for (int side = 0; side < 2; ++side) {
            wall[side].push_back(f[side].wallS * 1e3);
            cpu[side].push_back(f[side].cpuS() * 1e3);
        }
        wallRatio.push_back(f[0].wallS / f[1].wallS);
        cpuRatio.push_back(f[0].cpuS() / f[1].cpuS());
        load.push_back(LoadAverage());
    }
    const auto show = [](const char* label, const std::vector<double>& v, const char* unit) {
        const benchproc::Spread s = benchproc::spread(v);
        std::printf("    %-30s %9.3f / %9.3f / %9.3f %s\n", label, s.min, s.median, s.max, unit);
    };
    std::printf("%s, %d rounds alternated (min / median / max):\n", what, rounds);
    show("ours, wall", wall[0], "ms");
    show("ours, user+sys CPU", cpu[0], "ms");
    show("swaks x 10, wall", wall[1], "ms");
    show("swaks x 10, user+sys CPU", cpu[1], "ms");
    show("ours / swaks, wall", wallRatio, "");
    show("ours / swaks, CPU", cpuRatio, "");
    show("load average (1 min)", load, "");
    return true;
}

} // namespace benchsms
