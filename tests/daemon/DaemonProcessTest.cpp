// The built netvigild as real processes: its command line, its refusals, and a session on
// loopback that ends by signal.
#include "DaemonProcess.h"

#include "alert/AlertSettings.h"
#include "settings/ConfFile.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using nvtest::DaemonProcess;
using nvtest::freePort;
using nvtest::get;
using nvtest::logLines;

namespace {

const QRegularExpression kStartLine(R"(^\d\d-\d\d-\d\d \d\d\D\d\d\D\d\d Program Started\.$)");

TEST(DaemonCommandLine, HelpAndVersionPrintAndExitZero) {
    DaemonProcess version({"--version"});
    ASSERT_TRUE(version.finish());
    EXPECT_EQ(version.exitCode(), 0);
    EXPECT_EQ(version.Out, "netvigild 1.0\n");

    DaemonProcess help({"--help"});
    ASSERT_TRUE(help.finish());
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(help.Out.startsWith("Usage: netvigild [--dir DIR] [--metrics ADDR:PORT] [host]"))
        << help.Out.toStdString();
    EXPECT_TRUE(help.Err.isEmpty());
}

TEST(DaemonCommandLine, BadArgumentsAndUnusableDirectoriesExitTwoWithAReason) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString file = root.filePath("plain-file");
    testfs::write(file, "x");
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--dir"}, "option '--dir' needs a value"},
        {{"--metrics="}, "option '--metrics' needs a value"},
        {{"--dir", root.path(), "10.0.0.256"}, "'10.0.0.256' is not an IPv4 address"},
        {{"--dir", root.path(), "127.0.0.1", "127.0.0.2"}, "unexpected argument '127.0.0.2'"},
        {{"--metrics", "localhost:80"}, "--metrics: 'localhost:80' is not an address and port"},
        {{"--metrics", "127.0.0.1:99999"}, "is not an address and port"},
        {{"--metrics", "[::ffff:127.0.0.1]:9860"},
         "--metrics: '[::ffff:127.0.0.1]:9860' is an IPv4-mapped IPv6 address, which cannot be "
         "listened on: write 127.0.0.1:9860"},
        {{"--dir", root.filePath("missing"), "127.0.0.1"}, "No such file or directory"},
        {{"--dir", file, "127.0.0.1"}, "not a directory"},
        {{"--silence", "10.0.0.9"}, "option '--silence' needs a value"},
        {{"--silence", "10.0.0.9", "--dir", root.path()}, "option '--silence' needs a value"},
        {{"--silence-clear"}, "option '--silence-clear' needs a value"},
        {{"--silence", "10.0.0.9", "1h", "127.0.0.1"}, "--silence and --silence-clear take no"},
        {{"--silence", "10.0.0.9", "1h", "--silence-clear", "*"}, "take no other"},
        {{"--dir", root.path(), "--silence", "10.0.0.9", "90"}, "'90' is not a duration"},
        {{"--dir", root.path(), "--silence", "10.0.0.9", "32d"}, "'32d' is not a duration"},
        {{"--dir", root.path(), "--silence", "a\x1b b", "1h"}, "'a\\x1B b' is not a host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        DaemonProcess p(c.args);
        ASSERT_TRUE(p.finish());
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_TRUE(p.Err.startsWith("netvigild: ")) << p.Err.toStdString();
        EXPECT_TRUE(p.Err.contains(c.says)) << p.Err.toStdString();
        EXPECT_TRUE(p.Out.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(root.filePath("Netvigil.log"))); // refused before the log
}

TEST(DaemonCommandLine, NothingToMonitorIsSaidAndTheFileKeepsItsValues) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray settings = nvtest::daemonSettings("127.0.0.1", false);
    testfs::write(dir.filePath("Netvigil.ini"), settings);
    DaemonProcess p({"--dir", dir.path()});
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.Err.contains("nothing to monitor")) << p.Err.toStdString();
    const QStringList lines = logLines(dir.filePath("Netvigil.log"));
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[1].endsWith(" Program Stopped."));
    EXPECT_EQ(testfs::read(dir.filePath("Netvigil.ini")), settings);
}

// What it reads is checked before use: a spin value out of its range gets a line and the
// nearest allowed value; a Netvigil.conf (it holds the SMTP password) that others can read is
// made owner-only and said; the history file it creates is owner-only.
TEST(DaemonCommandLine, OutOfRangeValuesAndAnOpenConfFileAreSaidAndMended) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testfs::write(dir.filePath("Netvigil.ini"),
                  "^2^0^64^9000^\r\n127.0.0.1^25^tag^down^10^\r\n0^\r\n0^0^0^0^\r\n\r\n");
    testfs::write(dir.filePath("Netvigil.conf"), "[alerts]\nrepeat_minutes=0\n");
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("Netvigil.conf"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                          QFile::ReadOther));
    DaemonProcess p({"--dir", dir.path()});
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.exitCode(), 2) << p.Err.toStdString();
    for (const char* line : {"Netvigil.ini: TimeOut (sec) 0 is outside 1..20; 1 used",
                             "Netvigil.ini: Length 9000 is outside 32..8192; 8192 used",
                             "Netvigil.conf was readable by other users; it is now readable by "
                             "its owner only"}) {
        EXPECT_TRUE(p.Out.contains(line)) << line << "\n" << p.Out.toStdString();
        EXPECT_TRUE(testfs::read(dir.filePath("Netvigil.log")).contains(line)) << line;
    }
    auto mode = [&](const char* name) {
        struct stat st {};
        return ::stat(QFile::encodeName(dir.filePath(name)).constData(), &st) == 0
                   ? int(st.st_mode & 07777)
                   : -1;
    };
    EXPECT_EQ(mode("Netvigil.conf"), 0600);
    EXPECT_EQ(mode("Netvigil.db"), 0600);
    // Values are mended in memory only: the file stays as written.
    EXPECT_TRUE(testfs::read(dir.filePath("Netvigil.ini")).startsWith("^2^0^64^9000^"));
}

struct DamagedIniCase {
    const char* name;
    QByteArray content;
    const char* line; // said on standard output and in the log; empty: nothing said
};

// With a host given, a damaged or empty Netvigil.ini leaves the defaults and monitoring goes
// on; the damaged one is named with its line and the copy, never its bytes.
TEST(DaemonCommandLine, ADamagedOrEmptySettingsFileLeavesTheDefaultsAndMonitors) {
    const DamagedIniCase cases[] = {
        {"damaged", "127.0.0.1^2^1^64^64^\r\nh^p^f^t^10^\r\n\x1b]0;<b>x^\r\n0^0^0^0^\r\n\r\n",
         "Netvigil.ini: line 3 is not a number; kept as Netvigil.ini.bad, defaults used"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        testfs::write(dir.filePath("Netvigil.ini"), c.content);
        DaemonProcess p({"--dir", dir.path(), "127.0.0.1"});
        ASSERT_TRUE(p.waitForOutput("Start Line Monitoring -> 127.0.0.1"))
            << c.name << p.Err.toStdString();
        ::kill(static_cast<pid_t>(p.pid()), SIGTERM);
        ASSERT_TRUE(p.finish()) << c.name;
        EXPECT_EQ(p.exitCode(), 0) << c.name << p.Err.toStdString();
        const QString all =
            p.Out + p.Err + QString::fromUtf8(testfs::read(dir.filePath("Netvigil.log")));
        EXPECT_FALSE(all.contains(QChar(0x1b))) << c.name;
        if (*c.line) {
            EXPECT_TRUE(p.Out.contains(QLatin1String(c.line))) << c.name << p.Out.toStdString();
            EXPECT_TRUE(testfs::read(dir.filePath("Netvigil.log")).contains(c.line)) << c.name;
            EXPECT_EQ(testfs::read(dir.filePath("Netvigil.ini.bad")), c.content) << c.name;
        } else {
            EXPECT_FALSE(p.Out.contains("Netvigil.ini")) << c.name << p.Out.toStdString();
            EXPECT_FALSE(QFile::exists(dir.filePath("Netvigil.ini.bad"))) << c.name;
        }
        EXPECT_EQ(testfs::read(dir.filePath("Netvigil.ini")), c.content) << c.name;
    }
}

// An unbalanced quote makes the INI reader take the lines after it into the value: the
// complaint stays one line on standard output and in the log.
TEST(DaemonCommandLine, AConfValueReadAcrossLinesIsComplainedOfOnOneLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testfs::write(dir.filePath("Netvigil.conf"),
                  "[monitor]\ntargets=\"127.0.0.2, nx host\nwitness=<img src=x>\n[metrics]\n"
                  "listen=127.0.0.1:1\n");
    testfs::write(dir.filePath("Netvigil.ini"), nvtest::daemonSettings("127.0.0.1"));
    DaemonProcess p({"--dir", dir.path(), "127.0.0.1"});
    ASSERT_TRUE(p.waitForOutput("Start Line Monitoring -> 127.0.0.1")) << p.Err.toStdString();
    ::kill(static_cast<pid_t>(p.pid()), SIGTERM);
    ASSERT_TRUE(p.finish());
    const QRegularExpression stamped(R"(^\d\d-\d\d-\d\d \d\d\D\d\d\D\d\d )");
    const QStringList out = p.Out.split(u'\n', Qt::SkipEmptyParts);
    const QStringList log = logLines(dir.filePath("Netvigil.log"));
    for (const QStringList& lines : {out, log}) {
        EXPECT_EQ(lines.filter(QStringLiteral("monitor/targets=")).size(), 1)
            << p.Out.toStdString();
        for (const QString& line : lines)
            EXPECT_TRUE(stamped.match(line).hasMatch()) << line.toStdString();
    }
}

// --set-password stores what standard input gives, scrambled, owner-only, the file's other
// values kept; a password left in the clear is said at start with that remedy.
TEST(DaemonCommandLine, SetPasswordStoresItScrambledAndAClearOneIsSaidAtStart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString conf = dir.filePath("Netvigil.conf");
    testfs::write(conf, "[smtp]\nuser=alerts\npassword=hunter2\n");
    testfs::write(dir.filePath("Netvigil.ini"), nvtest::daemonSettings("127.0.0.1", false));
    {
        DaemonProcess p({"--dir", dir.path()});
        ASSERT_TRUE(p.finish());
        EXPECT_TRUE(p.Out.contains("smtp/password is not in scrambled form and is not used; store "
                                   "it with 'netvigild --set-password'"))
            << p.Out.toStdString();
    }
    DaemonProcess set({"--set-password", "--dir", dir.path()});
    set.P.write("s3cret pässword\n");
    set.P.closeWriteChannel();
    ASSERT_TRUE(set.finish());
    EXPECT_EQ(set.exitCode(), 0) << set.Err.toStdString();
    EXPECT_EQ(set.Out, "password stored in " + conf + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(conf).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(testfs::read(conf).contains("s3cret"));
    ConfFile stored;
    ASSERT_TRUE(stored.load(conf).isEmpty());
    QStringList problems;
    const AlertSettings read = AlertSettings::read(stored, &problems);
    EXPECT_EQ(read.password, QString("s3cret pässword"));
    EXPECT_EQ(read.user, "alerts");
    EXPECT_TRUE(problems.isEmpty()) << problems.join('|').toStdString();

    DaemonProcess empty({"--set-password", "--dir", dir.path()});
    empty.P.closeWriteChannel();
    ASSERT_TRUE(empty.finish());
    EXPECT_EQ(empty.exitCode(), 1);
    EXPECT_EQ(empty.Err, "netvigild: no password on standard input\n");
}

// ICMP to 127.0.0.1 as root (raw socket) or within the ping group range.
class DaemonLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(nvtest::kDaemonBinary));
        ASSERT_TRUE(dir.isValid());
        testfs::write(dir.filePath("Netvigil.ini"), nvtest::daemonSettings("127.0.0.1", true));
    }
    QString log() const { return dir.filePath("Netvigil.log"); }
    QTemporaryDir dir;
};

TEST_F(DaemonLoopback, AutoStartMonitorsASecondCopyIsRefusedAndSigintStopsIt) {
    DaemonProcess first({"--dir", dir.path()});
    ASSERT_TRUE(first.Started);
    ASSERT_TRUE(first.waitForOutput("Link UP to 127.0.0.1")) << first.Err.toStdString();
    EXPECT_TRUE(first.waitForOutput(" OK -> Delay = "));

    DaemonProcess second({"--dir", dir.path(), "127.0.0.1"});
    ASSERT_TRUE(second.finish());
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(second.Err, "netvigild: Netvigil.exe is already started.\n");
    EXPECT_TRUE(first.running());

    ::kill(static_cast<pid_t>(first.pid()), SIGINT);
    ASSERT_TRUE(first.finish());
    EXPECT_EQ(first.exitCode(), 0) << first.Err.toStdString();
    const QStringList lines = logLines(log());
    ASSERT_EQ(lines.size(), 4) << lines.join('|').toStdString();
    EXPECT_TRUE(kStartLine.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" Start Line Monitoring -> 127.0.0.1"));
    EXPECT_TRUE(lines[2].endsWith(" Link UP to 127.0.0.1"));
    EXPECT_TRUE(lines[3].endsWith(" Program Stopped. OS Shut Down."));
    // The echoes went into the history as they do from the window.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "daemon-history");
        db.setDatabaseName(dir.filePath("Netvigil.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("SELECT count(*) FROM echoes") && q.next());
        EXPECT_GE(q.value(0).toInt(), 1);
    }
    QSqlDatabase::removeDatabase("daemon-history");
    // The list lines on standard output carry the same stamps as the window's list.
    const QStringList out = first.Out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(out.size(), 3);
    EXPECT_TRUE(QRegularExpression(
                    R"(^\d\d-\d\d-\d\d \d\d\D\d\d\D\d\d Start Line Monitoring -> 127\.0\.0\.1$)")
                    .match(out[0])
                    .hasMatch())
        << out[0].toStdString();
}

// A silence given before the start holds from the start (it survives a restart), one given
// while the program runs is taken at once, and a record the command did not write is said on
// one line and left out; a bad window is named and ignored, the rest monitors on.
TEST_F(DaemonLoopback, SilencesSurviveARestartAndAreTakenAtOnce) {
    testfs::write(dir.filePath("Netvigil.conf"),
                  "[maintenance]\nbroken=127.0.0.1 someday 02:00 UTC 1h\n");
    DaemonProcess before({"--silence", "127.0.0.1", "2h", "--dir", dir.path()});
    ASSERT_TRUE(before.finish());
    ASSERT_EQ(before.exitCode(), 0) << before.Err.toStdString();
    EXPECT_TRUE(before.Out.startsWith("Silence for 127.0.0.1 until ")) << before.Out.toStdString();

    DaemonProcess p({"--dir", dir.path()});
    ASSERT_TRUE(p.waitForOutput("Silence for 127.0.0.1 starts: alerts held until "))
        << p.Out.toStdString();
    EXPECT_TRUE(p.Out.contains("Netvigil.conf: maintenance/broken=127.0.0.1 someday 02:00 UTC 1h "
                               "is not a window"))
        << p.Out.toStdString();
    ASSERT_TRUE(p.waitForOutput("Link UP to 127.0.0.1")) << p.Out.toStdString();

    DaemonProcess every({"--silence", "*", "30m", "--dir", dir.path()});
    ASSERT_TRUE(every.finish());
    ASSERT_TRUE(p.waitForOutput("Silence for * starts: alerts held until ")) << p.Out.toStdString();
    DaemonProcess clear({"--silence-clear", "*", "--dir", dir.path()});
    ASSERT_TRUE(clear.finish());
    EXPECT_EQ(clear.Out, "Silences ended for *: 2\n");
    ASSERT_TRUE(p.waitForOutput("Silence for * ends")) << p.Out.toStdString();
    ASSERT_TRUE(p.waitForOutput("Silence for 127.0.0.1 ends")) << p.Out.toStdString();

    // Written by hand: the forged line is said escaped, on one line.
    testfs::write(dir.filePath("Netvigil.silences"), "x\x1b[2J\n");
    ASSERT_TRUE(p.waitForOutput(" Netvigil.silences: line 1 is not a silence (HOST FROM UNTIL); "
                                "ignored"))
        << p.Out.toStdString();
    EXPECT_FALSE(p.Out.contains(QChar(0x1b)));
    EXPECT_TRUE(p.running());
}

// The program changes no setting: an operator's edit of Netvigil.ini made while it runs
// survives its stop (a restart then reads it), and the host argument is not written in.
TEST_F(DaemonLoopback, TheStateDirectoryIsTheDefaultAndAnEditWhileItRunsSurvivesItsStop) {
    testfs::write(dir.filePath("Netvigil.ini"), nvtest::daemonSettings("", false));
    DaemonProcess p({"127.0.0.1"}, {"STATE_DIRECTORY=" + dir.path()});
    ASSERT_TRUE(p.waitForOutput("Link UP to 127.0.0.1")) << p.Err.toStdString();
    const QByteArray edited =
        "^30^1^64^64^\r\n127.0.0.1^25^tag^down^10^\r\n1^35988^1^\r\n0^0^0^0^\r\n\r\n";
    testfs::write(dir.filePath("Netvigil.ini"), edited);
    ::kill(static_cast<pid_t>(p.pid()), SIGTERM);
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(testfs::read(dir.filePath("Netvigil.ini")), edited);
    EXPECT_TRUE(logLines(log()).last().endsWith(" Program Stopped. OS Shut Down."));
}

// Log rotation: the log is moved away and a new one made, then SIGHUP. The program goes on
// into the new file, and the moved file gives no second copy a way in: the one-copy rule
// belongs to the directory. SIGHUP also reads the alert settings again.
TEST_F(DaemonLoopback, SighupReopensTheLogAfterRotationAndKeepsTheDirectoryLocked) {
    DaemonProcess p({"--dir", dir.path()});
    ASSERT_TRUE(p.waitForOutput("Link UP to 127.0.0.1")) << p.Err.toStdString();
    ASSERT_TRUE(QFile::rename(log(), log() + ".1"));
    testfs::write(log(), "");
    testfs::write(dir.filePath("Netvigil.conf"), "[alerts]\nrepeat_minutes=many\n");
    ::kill(static_cast<pid_t>(p.pid()), SIGHUP);
    ASSERT_TRUE(p.waitForOutput("alerts/repeat_minutes=many")) << p.Out.toStdString();
    EXPECT_TRUE(p.running());

    DaemonProcess second({"--dir", dir.path(), "127.0.0.1"});
    ASSERT_TRUE(second.finish());
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(second.Err, "netvigild: Netvigil.exe is already started.\n");

    ::kill(static_cast<pid_t>(p.pid()), SIGTERM);
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.exitCode(), 0) << p.Err.toStdString();
    const QStringList rotated = logLines(log() + ".1");
    EXPECT_TRUE(rotated.last().endsWith(" Link UP to 127.0.0.1"))
        << rotated.join('|').toStdString();
    const QStringList lines = logLines(log());
    // The new Netvigil.conf was written with the test's umask: made owner-only, and said.
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].endsWith(" Netvigil.conf was readable by other users; it is now "
                                  "readable by its owner only"));
    EXPECT_TRUE(lines[1].contains("alerts/repeat_minutes=many"));
    EXPECT_TRUE(lines[2].endsWith(" Program Stopped. OS Shut Down."));
}

// A metrics port another program holds costs the metrics, never the monitoring: the reason
// goes to stderr and the log (under a service manager stderr may go unread), the link is
// watched, and once the port frees the metrics are served and a line says so.
TEST_F(DaemonLoopback, AMetricsPortInUseIsSaidMonitoringGoesOnAndItIsServedOnceFree) {
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const quint16 port = holder.serverPort();
    testfs::write(dir.filePath("Netvigil.conf"), "[metrics]\nretry_seconds=1\n");
    DaemonProcess p({"--dir", dir.path(), QStringLiteral("--metrics=127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(p.waitForOutput("Link UP to 127.0.0.1")) << p.Err.toStdString();
    const QString said = QStringLiteral("Cannot serve metrics on 127.0.0.1:%1: Address already in "
                                        "use; monitoring goes on, and the address is tried every "
                                        "1 s")
                             .arg(port);
    EXPECT_TRUE(p.Err.contains(said)) << p.Err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(testfs::read(log())).contains(said));

    holder.close();
    const QString serving = QStringLiteral("Serving metrics on 127.0.0.1:%1 now").arg(port);
    ASSERT_TRUE(p.waitForOutput(serving)) << p.Out.toStdString();
    EXPECT_TRUE(get(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)))
                    .contains("netvigil_link_up{target=\"127.0.0.1\"} 1"));
    ::kill(static_cast<pid_t>(p.pid()), SIGTERM);
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.exitCode(), 0);
    const QStringList lines = logLines(log());
    EXPECT_EQ(lines.filter(said).size(), 1) << lines.join('|').toStdString(); // said once
    EXPECT_EQ(lines.filter(serving).size(), 1);
}

// A monitor whose alerts go out in plain text carries no TLS library, metrics served or not:
// it costs several megabytes for good once loaded.
TEST_F(DaemonLoopback, ServingMetricsLoadsNoTlsLibrary) {
    const quint16 port = freePort();
    DaemonProcess p({"--dir", dir.path(), QStringLiteral("--metrics=127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(p.waitForOutput("Link UP to 127.0.0.1")) << p.Err.toStdString();
    EXPECT_TRUE(get(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)))
                    .contains("netvigil_link_up{target=\"127.0.0.1\"} 1"));
    const QString maps =
        QString::fromLatin1(testfs::read(QStringLiteral("/proc/%1/maps").arg(p.pid())));
    ASSERT_TRUE(maps.contains("libQt6Network")) << maps.toStdString();
    for (const char* tls : {"libssl", "libcrypto", "libqopensslbackend"})
        EXPECT_FALSE(maps.contains(tls)) << tls;
    ::kill(static_cast<pid_t>(p.pid()), SIGTERM);
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(p.Err, ""); // and no warning about the TLS backends it did not look for
}

// No display and no X libraries: neither Qt Gui nor Widgets is linked, nor the session bus.
TEST(DaemonBinary, NeedsNoGuiLibraries) {
    QProcess ldd;
    ldd.start("ldd", {nvtest::kDaemonBinary});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QString libs = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    ASSERT_TRUE(libs.contains("libQt6Core")) << libs.toStdString();
    for (const char* gui :
         {"libQt6Gui", "libQt6Widgets", "libQt6DBus", "libX11", "libxcb", "libGL", "libEGL"})
        EXPECT_FALSE(libs.contains(gui)) << gui << "\n" << libs.toStdString();
}

} // namespace
