/*
 * Writes lines through EventLog and compares the bytes left in the file. The fixture supplies a
 * temporary directory and a fixed clock, so the stamps are known in advance. Beside the line
 * format, the tests cover the lock against a second holder, reopening after rotation, and
 * failures: open and reopen throw LogOpenError, appendLine throws LogWriteError.
 */
#include "platform/EventLog.h"
#include "platform/Clock.h"
#include "support/FixedClock.h"
#include "support/TestFiles.h"

#include <QDir>
#include <gtest/gtest.h>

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
