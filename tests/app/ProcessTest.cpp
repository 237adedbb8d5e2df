// The built netvigil program run as real processes, offscreen, each copy in a directory of
// its own. Message boxes print to standard error (NETVIGIL_MESSAGES_TO_STDERR) so a refused
// start can be read without a display.
#include "app/TestControl.h"
#include "support/TestFiles.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
// An ordinary user, bound by file modes, that may still send ICMP (CAP_NET_RAW only).
const QStringList kAsNobody = {"--reuid=65534",       "--regid=65534",           "--clear-groups",
                               "--inh-caps=+net_raw", "--ambient-caps=+net_raw", "--"};
const QString kBinary = QStringLiteral(NV_BINARY_DIR "/src/app/netvigil");
const QRegularExpression kStartLine(R"(^\d\d-\d\d-\d\d \d\d\D\d\d\D\d\d Program Started\.$)");

bool privilegedRequired() {
    return qEnvironmentVariableIntValue("NETVIGIL_REQUIRE_PRIVILEGED");
}

// Lines of a log file, split at CR LF.
QStringList logLines(const QString& file) {
    QString text = QString::fromUtf8(testfs::read(file));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(kBinary)) << kBinary.toStdString();
        ASSERT_TRUE(root.isValid());
        // Readable by an ordinary user too, for the cases that must not run as root.
        QFile::setPermissions(root.path(), QFile::permissions(root.path()) | QFile::ReadOther |
                                               QFile::ExeOther | QFile::ReadGroup |
                                               QFile::ExeGroup);
    }
    void TearDown() override {
        for (auto& p : running) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(30000);
            }
        }
    }

    // A directory holding a copy of the program.
    QString install(const QString& name, uid_t owner = ::getuid()) {
        const QString dir = root.filePath(name);
        QDir().mkpath(dir);
        const QString exe = dir + "/netvigil";
        if (::link(QFile::encodeName(kBinary).constData(), QFile::encodeName(exe).constData()) != 0)
            QFile::copy(kBinary, exe);
        chown(dir, owner);
        return dir;
    }

    void chown(const QString& path, uid_t owner) {
        if (::getuid() == 0) {
            EXPECT_EQ(::chown(QFile::encodeName(path).constData(), owner, owner), 0);
        }
    }

    // Starts the copy in dir; as root with asUser, as the ordinary user "nobody".
    QProcess* start(const QString& dir, const QStringList& env = {}, bool asUser = false) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("NETVIGIL_MESSAGES_TO_STDERR", "1");
        e.insert("HOME", root.filePath("home"));
        e.remove("XDG_DATA_HOME");
        for (const QString& kv : env)
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        p->setProcessEnvironment(e);
        p->setWorkingDirectory(root.path()); // the program must move to its own directory
        const QString exe = dir + "/netvigil";
        if (asUser && ::getuid() == 0)
            p->start("setpriv", kAsNobody + QStringList{exe});
        else
            p->start(exe);
        EXPECT_TRUE(p->waitForStarted(30000));
        running.push_back(std::move(p));
        return running.back().get();
    }

    // Runs a copy that must refuse to start; returns its standard error.
    QString runRefused(const QString& dir, const QStringList& env = {}, bool asUser = false) {
        QProcess* p = start(dir, env, asUser);
        EXPECT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 1);
        return QString::fromLocal8Bit(p->readAllStandardError());
    }

    // Waits until the copy's log has n lines and checks it is still running.
    void expectRunningWithLines(QProcess* p, const QString& log, int n) {
        EXPECT_TRUE(testfs::waitFor([&] { return logLines(log).size() >= n; }))
            << "log lines: " << logLines(log).join('|').toStdString()
            << " stderr: " << p->readAllStandardError().constData();
        EXPECT_EQ(p->state(), QProcess::Running);
    }

    void stop(QProcess* p) {
        p->kill();
        p->waitForFinished(30000);
    }

    QTemporaryDir root;
    std::vector<std::unique_ptr<QProcess>> running;
};

} // namespace

TEST_F(ProcessTest, FirstStartCreatesTheLogAndASecondRunAppends) {
    const QString dir = install("a");
    const QString log = dir + "/Netvigil.log";
    QProcess* first = start(dir);
    expectRunningWithLines(first, log, 1);
    stop(first);
    QStringList lines = logLines(log);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(kStartLine.match(lines[0]).hasMatch()) << lines[0].toStdString();

    QProcess* second = start(dir);
    expectRunningWithLines(second, log, 2);
    stop(second);
    lines = logLines(log);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(kStartLine.match(lines[1]).hasMatch()) << lines[1].toStdString();
    EXPECT_TRUE(testfs::read(log).endsWith("\r\n"));
}

TEST_F(ProcessTest, ASecondCopyInTheSameDirectoryIsRefusedAndOneElsewhereRuns) {
    const QString dirA = install("a");
    const QString dirB = install("b");
    const QString logA = dirA + "/Netvigil.log";
    QProcess* first = start(dirA);
    expectRunningWithLines(first, logA, 1);

    const QString err = runRefused(dirA);
    EXPECT_TRUE(err.contains("netvigil message: netvigil: Netvigil.exe is already started."))
        << err.toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(logLines(logA).size(), 1); // the refused copy wrote nothing

    QProcess* other = start(dirB);
    expectRunningWithLines(other, dirB + "/Netvigil.log", 1);
    EXPECT_EQ(first->state(), QProcess::Running);

    // The first still holds its log: a third copy is refused as well.
    EXPECT_TRUE(runRefused(dirA).contains("Netvigil.exe is already started."));

    // And it goes on logging: the end of the session writes its stop line.
    first->terminate();
    ASSERT_TRUE(first->waitForFinished(30000));
    const QStringList lines = logLines(logA);
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[1].endsWith(" Program Stopped. OS Shut Down.")) << lines[1].toStdString();
    EXPECT_EQ(logLines(dirB + "/Netvigil.log").size(), 1);
}

TEST_F(ProcessTest, TheStampUsesTheLocaleTimeSeparator) {
    const struct {
        const char* locale;
        const char* pattern;
    } cases[] = {
        {"fi_FI.UTF-8", R"(^\d\d-\d\d-\d\d \d\d\.\d\d\.\d\d Program Started\.$)"},
        {"en_GB.UTF-8", R"(^\d\d-\d\d-\d\d \d\d:\d\d:\d\d Program Started\.$)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const QString dir = install(c.locale);
        QProcess* p = start(dir, {QStringLiteral("LC_ALL=") + c.locale});
        expectRunningWithLines(p, dir + "/Netvigil.log", 1);
        stop(p);
        const QStringList lines = logLines(dir + "/Netvigil.log");
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(QRegularExpression(c.pattern).match(lines[0]).hasMatch())
            << lines[0].toStdString();
    }
}

// File modes bind only an ordinary user (root ignores them), so these copies run as one.
class UnprivilegedProcessTest : public ProcessTest {
protected:
    void SetUp() override {
        ProcessTest::SetUp();
        if (::getuid() != 0)
            return;
        QProcess probe;
        probe.start("setpriv", kAsNobody + QStringList{"true"});
        const bool ok = probe.waitForFinished(10000) &&
                        probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
        if (!ok) {
            if (privilegedRequired())
                FAIL() << "cannot run a process as nobody with setpriv";
            GTEST_SKIP() << "cannot run a process as nobody with setpriv";
        }
    }
    uid_t user() const { return ::getuid() == 0 ? kNobody : ::getuid(); }
};

TEST_F(UnprivilegedProcessTest, AnUnopenableLogNamesTheRealReason) {
    // A read-only log in a writable directory.
    const QString dir = install("ro-log", user());
    const QString log = dir + "/Netvigil.log";
    testfs::write(log, "kept\r\n");
    chown(log, user());
    QFile::setPermissions(log, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString err = runRefused(dir, {}, true);
    EXPECT_TRUE(err.contains("Permission denied")) << err.toStdString();
    EXPECT_TRUE(err.contains("Netvigil.log")) << err.toStdString();
    EXPECT_FALSE(err.contains("already started")) << err.toStdString();
    EXPECT_EQ(testfs::read(log), "kept\r\n");
}

TEST_F(UnprivilegedProcessTest, AnUnwritableDirectoryFallsBackToThePerUserDirectory) {
    const uid_t admin = ::getuid() == 0 ? 0 : ::getuid();
    if (admin != 0)
        GTEST_SKIP() << "needs root to make a directory the test user cannot write";
    const QString dir = install("installed", 0); // like /usr/bin: owned by root
    QDir().mkpath(root.filePath("data"));
    chown(root.filePath("data"), user());
    QProcess* p = start(dir, {"XDG_DATA_HOME=" + root.filePath("data")}, true);
    const QString log = root.filePath("data/netvigil/Netvigil.log");
    expectRunningWithLines(p, log, 1);
    EXPECT_FALSE(QFile::exists(dir + "/Netvigil.log"));

    // Neither directory writable: the reason is shown, not "already started".
    QDir().mkpath(root.filePath("locked"));
    const QString err = runRefused(dir, {"XDG_DATA_HOME=" + root.filePath("locked")}, true);
    EXPECT_TRUE(err.contains("Permission denied")) << err.toStdString();
    EXPECT_FALSE(err.contains("already started")) << err.toStdString();
}

TEST_F(ProcessTest, AFailedLogWriteIsReportedAndTheProgramKeepsRunning) {
    const QString dir = install("full");
    // A full disk: a node of the device that fails every write with ENOSPC (a link to it
    // would be refused as a link).
    struct stat full {};
    ASSERT_EQ(::stat("/dev/full", &full), 0);
    if (::mknod(QFile::encodeName(dir + "/Netvigil.log").constData(), S_IFCHR | 0666,
                full.st_rdev) != 0) {
        ASSERT_FALSE(privilegedRequired()) << "mknod: " << std::strerror(errno);
        GTEST_SKIP() << "needs CAP_MKNOD to make a /dev/full node";
    }
    QProcess* p = start(dir, {QString::fromLatin1(TestControl::kVariable) + "=1"});
    QString err;
    EXPECT_TRUE(testfs::waitFor([&] {
        err += QString::fromLocal8Bit(p->readAllStandardError());
        return err.contains("No space left on device");
    })) << err.toStdString();
    EXPECT_TRUE(err.contains("netvigil message: netvigil: Cannot write to the log file"))
        << err.toStdString();
    // A command sent after the report is taken up: the event loop went on past it. The answer
    // only waits for a prompt that never comes.
    p->write("answer\n");
    const QByteArray taken = QByteArray(TestControl::kAnnounce) + "answer\n";
    QByteArray out;
    EXPECT_TRUE(testfs::waitFor([&] {
        out += p->readAllStandardOutput();
        return out.contains(taken) || p->state() == QProcess::NotRunning;
    })) << out.constData();
    EXPECT_TRUE(out.contains(taken)) << out.constData();
    EXPECT_EQ(p->state(), QProcess::Running);
}

TEST_F(UnprivilegedProcessTest, AComponentThatCannotBeMadeIsReportedWithoutACrash) {
    // Without ICMP permission the window cannot be built: the reason is shown and the program
    // ends before it opens any file. The program runs in a network namespace of its own, whose
    // ping_group_range is the kernel's default (no group), whatever this machine allows.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to drop CAP_NET_RAW for the test user";

    const QString dir = install("no-icmp", kNobody);
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("NETVIGIL_MESSAGES_TO_STDERR", "1");
    p->setProcessEnvironment(e);
    p->start("unshare", {"--net", "--", "setpriv", "--reuid=65534", "--regid=65534",
                         "--clear-groups", "--", dir + "/netvigil"});
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 1);
    const QString err = QString::fromLocal8Bit(p->readAllStandardError());
    EXPECT_TRUE(err.contains("netvigil message: netvigil: Unable to get ping handle"))
        << err.toStdString();
    EXPECT_FALSE(QFile::exists(dir + "/Netvigil.log"));
}
