#include "platform/EventLog.h"
#include "platform/Clock.h"
#include "support/FixedClock.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test writes without its
        // directory.
        ASSERT_TRUE(dir.isValid());
        Clock::setCurrent(&clock);
    }
    void TearDown() override { Clock::setCurrent(nullptr); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    FixedClock clock;
    // Depends on the locale of the machine, so the expected stamp is built from it instead of a
    // fixed colon.
    const QString sep = Timestamp::timeSeparator();
    QByteArray stamp() const { return ("07-03-09 14" + sep + "05" + sep + "09").toUtf8(); }
};

} // namespace

TEST_F(EventLogTest, AppendsStampedCrLfLinesAcrossRuns) {
    // The file already holds a line, which shows that open appends and does not truncate.
    testfs::write(path("Netvigil.log"), "earlier run\r\n");
    {
        EventLog log;
        log.open(path("Netvigil.log"));
        // This text brings its own leading space, hence the pattern without one; the calls below
        // leave the space to the default pattern.
        log.appendLine(" Program Started.", Timestamp::Pattern::WithoutSpace);
        // Written through at once: a reader sees the line while the log is still open.
        EXPECT_EQ(testfs::read(path("Netvigil.log")),
                  "earlier run\r\n" + stamp() + " Program Started.\r\n");
        log.appendLine("Link DOWN to 127.0.0.1");
        log.appendLine(QString::fromUtf8("SMS send to 35988\u00e9@x !"));
    }
    EXPECT_EQ(testfs::read(path("Netvigil.log")),
              "earlier run\r\n" + stamp() + " Program Started.\r\n" + stamp() +
                  " Link DOWN to 127.0.0.1\r\n" + stamp() +
                  QByteArray(" SMS send to 35988\xc3\xa9@x !\r\n"));
}

TEST_F(EventLogTest, ASecondOpenOfTheSameFileIsHeldByAnother) {
    EventLog first;
    first.open(path("Netvigil.log"));
    EventLog second;
    try {
        // The lock also holds between two objects in one process, so no child process is needed.
        second.open(path("Netvigil.log"));
        FAIL() << "the second open took the lock";
    } catch (const LogOpenError& e) {
        EXPECT_TRUE(e.heldByAnother());
    }
    // A refused open leaves the object closed but usable: the same one succeeds below.
    EXPECT_FALSE(second.isOpen());
    first.appendLine("still writing");
    first.close();
    second.open(path("Netvigil.log")); // free again once the holder closed it
    EXPECT_TRUE(second.isOpen());
}

// Log rotation moves the file away and leaves a new one: the lock stays with the directory, so
// no second copy starts there, and reopen() writes into the new file.
TEST_F(EventLogTest, AfterRotationTheDirectoryStaysLockedAndReopenWritesTheNewFile) {
    EventLog first;
    first.open(path("Netvigil.log"));
    first.appendLine("before");
    // A rename does not affect an open descriptor, so until reopen is called first would go on
    // writing to the renamed file.
    ASSERT_TRUE(QFile::rename(path("Netvigil.log"), path("Netvigil.log.1")));
    testfs::write(path("Netvigil.log"), "");
    EventLog second;
    try {
        second.open(path("Netvigil.log"));
        FAIL() << "a second copy took the rotated directory";
    } catch (const LogOpenError& e) {
        EXPECT_TRUE(e.heldByAnother()) << e.what();
    }
    first.reopen();
    first.appendLine("after");
    EXPECT_EQ(testfs::read(path("Netvigil.log.1")), stamp() + " before\r\n");
    EXPECT_EQ(testfs::read(path("Netvigil.log")), stamp() + " after\r\n");
    // A reopen that fails keeps the file in use.
    ASSERT_TRUE(QFile::remove(path("Netvigil.log")));
    // A directory under the log's name makes the reopen fail even for root, whom file permissions
    // would not stop.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Netvigil.log"));
    EXPECT_THROW(first.reopen(), LogOpenError);
    // The file in use has no name any more, so its content is not compared; the line must simply
    // be accepted without a throw.
    first.appendLine("still");
    EXPECT_TRUE(first.isOpen());
}

TEST_F(EventLogTest, OpenFailuresNameTheirReason) {
    QDir(dir.path()).mkdir("adir");
    const struct {
        QString file;
        const char* reason;
    } cases[] = {
        {path("missing/Netvigil.log"), "No such file or directory"},
        {path("adir"), "Is a directory"},
    };
    for (const auto& c : cases) {
        EventLog log;
        try {
            log.open(c.file);
            ADD_FAILURE() << "opened " << c.file.toStdString();
        } catch (const LogOpenError& e) {
            // This flag lets a caller tell a wrong path from a log that is already in use.
            EXPECT_FALSE(e.heldByAnother());
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.reason)) << e.what();
        }
    }
}

TEST_F(EventLogTest, AFailedWriteThrowsWithItsReason) {
    EventLog log;
    // This Linux device opens normally and fails writes with ENOSPC, so the error has to surface
    // in appendLine and not in open.
    log.open("/dev/full");
    try {
        log.appendLine("Link UP to 127.0.0.1");
        FAIL() << "the write to a full device succeeded";
    } catch (const LogWriteError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("No space left on device")) << e.what();
    }
}

TEST_F(EventLogTest, LinesAfterCloseAreDropped) {
    EventLog log;
    log.open(path("Netvigil.log"));
    log.appendLine(" Program Stopped.", Timestamp::Pattern::WithoutSpace);
    log.close();
    // Work that finishes during shutdown may still log; on a closed log that neither throws nor
    // reopens the file.
    log.appendLine("late SMTP completion");
    EXPECT_EQ(testfs::read(path("Netvigil.log")), stamp() + " Program Stopped.\r\n");
}

namespace {

// A real full disk: a small tmpfs in a mount namespace of this test's own process, filled by a
// file the test removes to give the room back.
class FullDiskTest : public EventLogTest {
protected:
    void SetUp() override {
        EventLogTest::SetUp();
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ASSERT_FALSE(qEnvironmentVariableIntValue("NETVIGIL_REQUIRE_PRIVILEGED"))
                << "mount namespace: " << std::strerror(errno);
            GTEST_SKIP() << "needs CAP_SYS_ADMIN for a mount namespace";
        }
        ASSERT_EQ(
            ::mount("nv-tiny", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, "size=1m"), 0)
            << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override {
        if (mounted)
            ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
        EventLogTest::TearDown();
    }
    void fill() {
        const int fd = ::open(QFile::encodeName(path("filler")).constData(),
                              O_WRONLY | O_APPEND | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        const QByteArray block(4096, 'x');
        while (::write(fd, block.constData(), block.size()) > 0) {
        }
        while (::write(fd, "x", 1) > 0) {
        }
        ::close(fd);
    }
    void giveRoom() { ASSERT_TRUE(QFile::remove(path("filler"))); }
    QByteArray line(const QByteArray& text) const { return stamp() + " " + text + "\r\n"; }

    bool mounted = false;
};

} // namespace

// The last page of the log holds a few lines more; the line that crosses it is cut short by
// the system. That line and the two after it wait, are written whole and in order by the retry
// once there is room, and the failure is raised once.
TEST_F(FullDiskTest, LinesThatFoundNoRoomAreWrittenInOrderOnceThereIsRoom) {
    testfs::write(path("Netvigil.log"), "earlier run\r\n");
    EventLog log;
    log.open(path("Netvigil.log"));
    fill();
    QByteArray expected = "earlier run\r\n";
    int written = 0;
    for (;;) {
        const QByteArray text = "Link DOWN to 127.0.0." + QByteArray::number(written);
        expected += line(text);
        try {
            ASSERT_TRUE(log.appendLine(QString::fromLatin1(text)));
        } catch (const LogWriteError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains("No space left on device"))
                << e.what();
            break;
        }
        ASSERT_LT(++written, 1000) << "the disk never filled";
    }
    for (const char* text : {"Link UP to 127.0.0.1", "SMS send to 359881234567 !"}) {
        EXPECT_FALSE(log.appendLine(QString::fromLatin1(text))); // waits, without a second throw
        expected += line(text);
    }
    EXPECT_EQ(log.waitingLines(), 3);
    giveRoom();
    EXPECT_TRUE(testfs::waitFor([&] { return log.waitingLines() == 0; }));
    EXPECT_EQ(testfs::read(path("Netvigil.log")), expected);
    EXPECT_TRUE(log.appendLine("Link DOWN to 127.0.0.1"));
    EXPECT_EQ(testfs::read(path("Netvigil.log")), expected + line("Link DOWN to 127.0.0.1"));
}

// What waits is bounded by lines and by bytes; past either bound the lines are counted, and the
// next line that finds room first writes the waiting ones, then one line for the lost.
TEST_F(FullDiskTest, PastTheBoundOneLineSaysHowManyWereLostBetweenWhichTimes) {
    const struct {
        int length;
        int waiting;
    } cases[] = {
        {20, EventLog::kMaxWaitingLines},
        {1024 - 20, int(EventLog::kMaxWaitingBytes / 1024)}, // 1 KiB with stamp and CR LF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        ASSERT_TRUE(QFile::remove(path("Netvigil.log")) || !QFile::exists(path("Netvigil.log")));
        EventLog log;
        log.open(path("Netvigil.log")); // empty: its first line needs a page of its own
        fill();
        clock.Now = QDateTime(QDate(2009, 3, 7), QTime(14, 5, 9));
        QByteArray expected;
        const int lost = 5;
        for (int i = 0; i < c.waiting + lost; ++i) {
            const QString text =
                QStringLiteral("%1 ").arg(i, 4, 10, QLatin1Char('0')) + QString(c.length - 5, u'y');
            try {
                EXPECT_FALSE(log.appendLine(text));
                EXPECT_GT(i, 0);
            } catch (const LogWriteError&) {
                EXPECT_EQ(i, 0);
            }
            if (i < c.waiting)
                expected +=
                    (Timestamp::format(clock.Now, Timestamp::Pattern::WithSpace) + text + "\r\n")
                        .toUtf8();
            clock.Now = clock.Now.addSecs(1);
        }
        EXPECT_EQ(log.waitingLines(), c.waiting);
        EXPECT_LE(log.waitingBytes(), EventLog::kMaxWaitingBytes);
        EXPECT_EQ(log.lostLines(), lost);
        giveRoom();
        const auto at = [&](int s) {
            return Timestamp::format(QDateTime(QDate(2009, 3, 7), QTime(14, 5, 9)).addSecs(s),
                                     Timestamp::Pattern::WithoutSpace);
        };
        const QString now = Timestamp::format(clock.Now, Timestamp::Pattern::WithSpace);
        expected += (now +
                     QStringLiteral("5 log lines lost between %1 and %2 "
                                    "(No space left on device)\r\n")
                         .arg(at(c.waiting), at(c.waiting + lost - 1)) +
                     now + "Link UP to 127.0.0.1\r\n")
                        .toUtf8();
        EXPECT_TRUE(log.appendLine("Link UP to 127.0.0.1"));
        EXPECT_EQ(log.lostLines(), 0);
        EXPECT_EQ(testfs::read(path("Netvigil.log")).toStdString(), expected.toStdString());
    }
}
