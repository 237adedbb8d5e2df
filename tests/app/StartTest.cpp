/*
 * Runs the main window's start inside the test process, with no child program. Each test sets
 * ExeDir to a temporary directory and then calls FormCreate itself, so ExeDir and whatever the
 * start is to meet there (a directory or device node in the log's place, a conf file) must be
 * ready before that call. The outcome is read from StartFailed, the recorded message boxes, the
 * list in the window and the bytes of the log.
 */
#include "app/Form1.h"
#include "app/TMemo.h"
#include "monitor/MonitorSession.h"
#include "platform/ErrorReport.h"
#include "support/MessageBoxRecorder.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each \D takes whatever character the locale puts between hours, minutes and seconds. The pattern
// has no end anchor, so it checks only how the log begins; a test that wants no more lines has to
// count them.
const QRegularExpression kStartLine(R"(^\d\d-\d\d-\d\d \d\d\D\d\d\D\d\d Program Started\.\r\n)");

class StartTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Declared before dir and so destroyed after it. FormCreate makes dir the current directory of
    // the whole test process.
    testfs::CurrentDirGuard cwd;
    QTemporaryDir dir;
    MessageBoxRecorder boxes;
};

} // namespace

TEST_F(StartTest, FirstStartCreatesTheLogWithTheStartLine) {
    TForm1 f;
    f.ExeDir = dir.path();
    f.FormCreate(&f);
    EXPECT_FALSE(f.StartFailed);
    EXPECT_TRUE(boxes.shown.isEmpty());
    // The current directory is reported with symbolic links resolved, so the temporary path has to
    // be made canonical before the two can be equal.
    EXPECT_EQ(QDir::currentPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(f.pos(), QPoint(20, 20));
    EXPECT_TRUE(f.Session->Monitor().LinkUp());
    const QByteArray log = testfs::read(path("Netvigil.log"));
    EXPECT_TRUE(kStartLine.match(QString::fromUtf8(log)).hasMatch()) << log.constData();
    EXPECT_EQ(log.count('\n'), 1);
    EXPECT_EQ(f.Memo1->lineCount(), 0); // the start line goes to the file only
}

TEST_F(StartTest, ASecondWindowInTheSameDirectoryIsRefused) {
    // This window must outlive the second start, since it is the one holding the log. Both live in
    // one process, so the refusal has to work between two opens by the same process too.
    TForm1 first;
    first.ExeDir = dir.path();
    first.FormCreate(&first);
    ASSERT_FALSE(first.StartFailed);

    TForm1 second;
    second.ExeDir = dir.path();
    second.FormCreate(&second);
    EXPECT_TRUE(second.StartFailed);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, "Netvigil.exe is already started.");
    EXPECT_EQ(boxes.shown[0].caption, QCoreApplication::applicationName());
    EXPECT_EQ(testfs::read(path("Netvigil.log")).count('\n'), 1); // nothing written by it
    first.Session->Log().appendLine("Link UP to 127.0.0.1");      // the first goes on
    EXPECT_EQ(testfs::read(path("Netvigil.log")).count('\n'), 2);
}

TEST_F(StartTest, AnUnopenableLogNamesItsReason) {
    // A directory under the log's name makes the open fail with EISDIR even for root, whom file
    // modes would not stop.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Netvigil.log"));
    TForm1 f;
    f.ExeDir = dir.path();
    f.FormCreate(&f);
    EXPECT_TRUE(f.StartFailed);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].text.contains("Is a directory"))
        << boxes.shown[0].text.toStdString();
    EXPECT_EQ(boxes.shown[0].icon, MessageBox::Icon::Critical);
}

TEST_F(StartTest, AFailedStartLineWriteGoesToTheErrorReportAndTheWindowRuns) {
    // A full disk: a node of the device that fails every write with ENOSPC (a link to it
    // would be refused as a link).
    struct stat full {};
    ASSERT_EQ(::stat("/dev/full", &full), 0);
    if (::mknod(QFile::encodeName(path("Netvigil.log")).constData(), S_IFCHR | 0666,
                full.st_rdev) != 0) {
        // Where the variable is a nonzero number this assertion fails and leaves the test;
        // elsewhere the skip below is reached.
        ASSERT_FALSE(qEnvironmentVariableIntValue("NETVIGIL_REQUIRE_PRIVILEGED"))
            << "mknod: " << std::strerror(errno);
        GTEST_SKIP() << "needs CAP_MKNOD to make a /dev/full node";
    }
    TForm1 f;
    f.ExeDir = dir.path();
    ErrorReport::run([&] { f.FormCreate(&f); }); // as the main block runs it
    // A start line that cannot be written is not a failed start: it costs one critical box and the
    // window stays usable.
    EXPECT_FALSE(f.StartFailed);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, MessageBox::Icon::Critical);
    EXPECT_TRUE(boxes.shown[0].text.contains("No space left on device"))
        << boxes.shown[0].text.toStdString();
}

// A metrics port in use costs the metrics, not the window: a line in the list and the log, no
// box (one per retry would stack), and the exposition once the port frees.
TEST_F(StartTest, AMetricsPortInUseGivesItsLineAndIsServedOnceItFrees) {
    // Port 0 lets the system pick a free port. The holder has to go on listening through
    // FormCreate, or the window would get the address at once.
    auto holder = std::make_unique<QTcpServer>();
    ASSERT_TRUE(holder->listen(QHostAddress::LocalHost, 0));
    const QString where = QStringLiteral("127.0.0.1:%1").arg(holder->serverPort());
    // The one-second retry keeps the later wait short, and the same number returns in the expected
    // text as "every 1 s".
    testfs::write(path("Netvigil.conf"),
                  QStringLiteral("[metrics]\nlisten=%1\nretry_seconds=1\n").arg(where).toUtf8());
    TForm1 f;
    f.ExeDir = dir.path();
    f.FormCreate(&f);
    ASSERT_FALSE(f.StartFailed);
    const QString inUse = QStringLiteral("Cannot serve metrics on %1: ").arg(where);
    const QString retry =
        QStringLiteral("; monitoring goes on, and the address is tried every 1 s");
    ASSERT_EQ(f.Memo1->lineCount(), 1) << f.Memo1->lines().join('|').toStdString();
    EXPECT_TRUE(f.Memo1->line(0).contains(inUse) && f.Memo1->line(0).endsWith(retry))
        << f.Memo1->line(0).toStdString();
    EXPECT_TRUE(QString::fromUtf8(testfs::read(path("Netvigil.log"))).contains(inUse));
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join('|').toStdString();

    // Destroying the server closes its socket, so a later retry can take the address.
    holder.reset();
    const QString now = QStringLiteral("Serving metrics on %1 now").arg(where);
    ASSERT_TRUE(testfs::waitFor([&] {
        return QString::fromUtf8(testfs::read(path("Netvigil.log"))).contains(now);
    })) << testfs::read(path("Netvigil.log")).constData();
    EXPECT_TRUE(f.Memo1->lines().last().endsWith(now));
    QTcpSocket scrape;
    scrape.connectToHost(QHostAddress::LocalHost, quint16(where.section(u':', 1).toUInt()));
    // The socket may still be connecting here; it buffers the request and sends it once connected.
    scrape.write("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    EXPECT_TRUE(testfs::waitFor([&] {
        // The answer can come in several pieces, so they are gathered until the wanted line is
        // whole.
        answer += scrape.readAll();
        return answer.contains("# TYPE netvigil_link_up gauge\n");
    })) << answer.constData();
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join('|').toStdString();
}
