// Start-up options and shutdown of the built program, run as real processes offscreen, each
// copy in a directory of its own. Message boxes go to standard error; the window is closed
// and the prompts answered through the program's stdin test control.
#include "app/TestControl.h"
#include "settings/MyCript.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "support/TestFiles.h"

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

const QString kBinary = QStringLiteral(NV_BINARY_DIR "/src/app/netvigil");

// A settings file: host, "Auto start" and the password as given (empty: no password line).
QByteArray settings(const QByteArray& host, bool autostart) {
    return host + "^60^2^128^64^\r\n^^^^60^\r\n0^\r\n0^" + (autostart ? "1" : "0") +
           "^0^2^\r\n\r\n";
}

class LifecycleProcessTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString dir;
    std::unique_ptr<QProcess> process;
    QByteArray output; // the program's standard output so far

    void SetUp() override {
        ASSERT_TRUE(QFile::exists(kBinary)) << kBinary.toStdString();
        dir = root.filePath("app");
        QDir().mkpath(dir);
        const QString exe = dir + "/netvigil";
        // A hard link avoids copying the binary but cannot cross file systems, so a failed link
        // falls back to a copy.
        if (::link(QFile::encodeName(kBinary).constData(), QFile::encodeName(exe).constData()) !=
            0) {
            ASSERT_TRUE(QFile::copy(kBinary, exe));
        }
    }
    void TearDown() override {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(30000);
        }
    }

    QString log() const { return dir + "/Netvigil.log"; }
    QString ini() const { return dir + "/Netvigil.ini"; }

    void start(const QStringList& args = {}) {
        const qsizetype startsBefore = testfs::read(log()).count(" Program Started.\r\n");
        process = std::make_unique<QProcess>();
        output.clear();
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("NETVIGIL_MESSAGES_TO_STDERR", "1");
        e.insert("NETVIGIL_TEST_CONTROL", "1");
        e.insert("HOME", root.filePath("home"));
        e.insert("XDG_CONFIG_HOME", root.filePath("config"));
        e.remove("XDG_DATA_HOME");
        process->setProcessEnvironment(e);
        process->setWorkingDirectory(root.path());
        process->start(dir + "/netvigil", args);
        ASSERT_TRUE(process->waitForStarted(30000));
        // The signal handlers are in place once the start line is written.
        ASSERT_TRUE(testfs::waitFor([&] {
            return testfs::read(log()).count(" Program Started.\r\n") > startsBefore;
        })) << process->readAllStandardError().constData();
    }

    void send(const QByteArray& commands) {
        process->write(commands);
        // Pushes the bytes out now, without relying on an event loop to flush them.
        process->waitForBytesWritten(5000);
    }

    // Waits until the control has begun its count-th command named word: the commands sent
    // before that one are done.
    bool begun(const QByteArray& word, int count = 1) {
        const QByteArray line = TestControl::kAnnounce + word + '\n';
        return testfs::waitFor([&] {
            output += process->readAllStandardOutput();
            return output.count(line) >= count;
        });
    }

    bool monitoringStarted(const QByteArray& host) {
        return testfs::waitFor(
            [&] { return testfs::read(log()).contains("Start Line Monitoring -> " + host); },
            10000);
    }

    void terminate(int sig = SIGTERM) {
        ::kill(process->processId(), sig);
        ASSERT_TRUE(process->waitForFinished(30000));
        // A process killed by an unhandled signal reports CrashExit, so NormalExit shows that the
        // program caught the signal and left by itself.
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    }
};

TEST_F(LifecycleProcessTest, HostArgumentStartsMonitoringAndIsSavedAtShutdown) {
    testfs::write(ini(), settings("10.0.0.9", false));
    start({"127.0.0.1"});
    EXPECT_TRUE(monitoringStarted("127.0.0.1"));
    terminate();
    EXPECT_TRUE(testfs::read(ini()).startsWith("127.0.0.1^60^")) << testfs::read(ini()).constData();
}

TEST_F(LifecycleProcessTest, AutoStartStartsWithoutArgument) {
    testfs::write(ini(), settings("127.0.0.1", true));
    start();
    EXPECT_TRUE(monitoringStarted("127.0.0.1"));
    terminate();
}

TEST_F(LifecycleProcessTest, WithoutArgumentOrAutoStartNothingStarts) {
    testfs::write(ini(), settings("127.0.0.1", false));
    start();
    // The start line and an automatic start come in one step, before the signal is handled.
    terminate();
    EXPECT_TRUE(testfs::read(log()).endsWith(" Program Stopped. OS Shut Down.\r\n"));
    EXPECT_FALSE(testfs::read(log()).contains("Start Line Monitoring"));
}

TEST_F(LifecycleProcessTest, InvalidArgumentIsRefused) {
    start({"300.1.2.3"});
    QByteArray err;
    EXPECT_TRUE(testfs::waitFor([&] {
        // Reading empties the buffer, so the pieces are collected in case the message arrives in
        // parts.
        err += process->readAllStandardError();
        return err.contains("netvigil message: netvigil: Not valid IP address.");
    })) << err.constData();
    terminate();
    EXPECT_FALSE(testfs::read(log()).contains("Start Line Monitoring"));
    EXPECT_TRUE(testfs::read(ini()).startsWith("300.1.2.3^")); // the field kept what was given
}

TEST_F(LifecycleProcessTest, TerminationSignalsWriteTheStopLineAndSaveWithoutPrompt) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        // Removed so that the check below sees what this signal's run saved, not what the previous
        // pass left.
        QFile::remove(ini());
        start({"127.0.0.1"});
        terminate(sig);
        EXPECT_EQ(process->exitCode(), 0) << sig;
        EXPECT_TRUE(testfs::read(log()).endsWith(" Program Stopped. OS Shut Down.\r\n")) << sig;
        EXPECT_TRUE(testfs::read(ini()).startsWith("127.0.0.1^")) << sig;
        EXPECT_FALSE(process->readAllStandardError().contains("netvigil message")) << sig;
    }
}

TEST_F(LifecycleProcessTest, CloseWithWrongPasswordOrCancelWritesNothing) {
    start();
    const QByteArray logBefore = testfs::read(log());
    send("answer wrong\nclose\ncancel\nclose\nanswer\n");
    // Both closes are over once the last answer begins; it only queues.
    ASSERT_TRUE(begun("answer", 2)) << output.constData();
    EXPECT_EQ(process->state(), QProcess::Running);
    EXPECT_EQ(testfs::read(log()), logBefore);
    EXPECT_FALSE(QFile::exists(ini()));

    // With no password set, "Ok" alone closes: the stop line and the settings are written.
    send("close\n");
    ASSERT_TRUE(process->waitForFinished(30000));
    EXPECT_EQ(process->exitCode(), 0);
    EXPECT_TRUE(testfs::read(log()).endsWith(" Program Stopped.\r\n"));
    EXPECT_TRUE(QFile::exists(ini()));
}

TEST_F(LifecycleProcessTest, CloseWithTheStoredPassword) {
    testfs::write(ini(), "^60^2^128^64^\r\n^^^^60^\r\n0^\r\n0^0^0^2^\r\n" +
                             ScramblePassword("S3cret").toLatin1() + "\r\n");
    start();
    send("answer s3cret\nclose\nanswer S3cret\n");
    ASSERT_TRUE(begun("answer", 2)) << output.constData();
    EXPECT_EQ(process->state(), QProcess::Running);
    EXPECT_FALSE(testfs::read(log()).contains("Program Stopped"));
    send("close\n");
    ASSERT_TRUE(process->waitForFinished(30000));
    EXPECT_EQ(process->exitCode(), 0);
    EXPECT_TRUE(testfs::read(log()).endsWith(" Program Stopped.\r\n"));
    EXPECT_EQ(testfs::read(log()).count("Program Stopped"), 1);
}

TEST_F(LifecycleProcessTest, SignalWhileThePasswordPromptIsOpen) {
    start();
    send("close\n"); // the prompt stays open: no answer queued
    // Begun: the prompt opens before any other event is handled, the signal's included.
    ASSERT_TRUE(begun("close")) << output.constData();
    terminate();
    EXPECT_TRUE(testfs::read(log()).endsWith(" Program Stopped. OS Shut Down.\r\n"));
    EXPECT_EQ(testfs::read(log()).count("Program Stopped"), 1);
}

// A damaged Netvigil.ini is named with its line and its copy, never its bytes, nothing of it
// is taken, and the host given on the command line is watched; an empty one is as if there
// were none.
TEST_F(LifecycleProcessTest, MalformedOrEmptySettingsAreNamedAndTheProgramRuns) {
    struct Case {
        const char* name;
        QByteArray content;
        const char* message; // empty: none
    };
    const Case cases[] = {
        {"damaged", "127.0.0.1^60^2^128^64^\r\n^^^^60^\r\n2147483648\x1b[2J^\r\n0^1^0^0^\r\n\r\n",
         "Netvigil.ini: line 3 is not a number; kept as Netvigil.ini.bad, defaults used"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        QFile::remove(log());
        QFile::remove(ini() + ".bad");
        testfs::write(ini(), c.content);
        start({"127.0.0.1"});
        QByteArray err;
        if (*c.message) {
            EXPECT_TRUE(testfs::waitFor([&] {
                err += process->readAllStandardError();
                return err.contains(c.message);
            })) << c.name
                << err.constData();
            EXPECT_EQ(testfs::read(ini() + ".bad"), c.content) << c.name;
        }
        EXPECT_TRUE(monitoringStarted("127.0.0.1")) << c.name;
        terminate();
        err += process->readAllStandardError();
        EXPECT_FALSE(err.contains('\x1b')) << c.name;
        if (!*c.message) {
            EXPECT_FALSE(err.contains("Netvigil.ini")) << c.name << err.constData();
            EXPECT_FALSE(QFile::exists(ini() + ".bad")) << c.name;
        }
        EXPECT_TRUE(testfs::read(log()).endsWith(" Program Stopped. OS Shut Down.\r\n")) << c.name;
    }
}

} // namespace
