#include "DaemonProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

// The program's files in a directory someone else may write: a name there that is a link is
// refused and the file it names is never read, changed or re-moded.
namespace {

using nvtest::DaemonProcess;

enum class Kind { Regular, Link, Directory };

struct FileCase {
    const char* file;
    Kind kind;
    const char* line;  // said on stdout or stderr; empty: nothing of this file
    bool keepsRunning; // else it stops at once with exit code 1
};

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

QString allOutput(const DaemonProcess& p) {
    return p.Out + p.Err;
}

// A file of the test's own, world-readable, where a link will point.
struct Target {
    QTemporaryDir dir;
    QString path = dir.filePath("theirs");
    const QByteArray content = "someone else's file\n";
    Target() {
        testfs::write(path, content);
        ::chmod(QFile::encodeName(path).constData(), 0644);
    }
    void expectUntouched(const char* name) const {
        EXPECT_EQ(testfs::read(path), content) << name;
        EXPECT_EQ(modeOf(path) & 07777, 0644u) << name;
    }
};

TEST(FileLinks, EachFileOfTheDirectoryAsFileLinkOrDirectory) {
    const FileCase cases[] = {
        {"Netvigil.conf", Kind::Regular,
         "Netvigil.conf was readable by other users; it is now readable by its owner only", true},
        {"Netvigil.conf", Kind::Link, "Netvigil.conf is a symbolic link; refused", true},
        {"Netvigil.conf", Kind::Directory, "Netvigil.conf: not a regular file; defaults used",
         true},
        {"Netvigil.log", Kind::Regular, "", true},
        {"Netvigil.log", Kind::Link, "Netvigil.log is a symbolic link; refused", false},
        {"Netvigil.log", Kind::Directory, "Is a directory", false},
        {"Netvigil.ini", Kind::Regular, "", true},
        {"Netvigil.ini", Kind::Link, "Netvigil.ini is a symbolic link; refused", false},
        {"Netvigil.ini", Kind::Directory, "Cannot open file Netvigil.ini", false},
        {"Netvigil.db", Kind::Regular, "", true},
        {"Netvigil.db", Kind::Link,
         "History off: cannot open Netvigil.db: Netvigil.db is a symbolic link; refused", true},
        {"Netvigil.db", Kind::Directory, "History off: cannot open Netvigil.db", true},
        {"Netvigil.db-wal", Kind::Link,
         "History off: cannot open Netvigil.db: Netvigil.db-wal is a symbolic link; refused", true},
        {"Netvigil.db-shm", Kind::Link,
         "History off: cannot open Netvigil.db: Netvigil.db-shm is a symbolic link; refused", true},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.file) + " " + std::to_string(int(c.kind));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Target target;
        const QString path = dir.filePath(QLatin1String(c.file));
        const bool isIni = QLatin1String(c.file) == QLatin1String("Netvigil.ini");
        if (!isIni)
            testfs::write(dir.filePath("Netvigil.ini"), nvtest::daemonSettings("127.0.0.1"));
        switch (c.kind) {
        case Kind::Regular:
            // An empty database is a new one; the other files get text of their kind.
            if (isIni)
                testfs::write(path, nvtest::daemonSettings("127.0.0.1"));
            else
                testfs::write(path, QLatin1String(c.file) == QLatin1String("Netvigil.conf")
                                        ? "[alerts]\non_recovery=false\n"
                                        : "");
            ::chmod(QFile::encodeName(path).constData(), 0644);
            break;
        case Kind::Link:
            ASSERT_TRUE(QFile::link(target.path, path)) << name;
            break;
        case Kind::Directory:
            ASSERT_TRUE(QDir().mkdir(path)) << name;
            break;
        }

        DaemonProcess p({"--dir", dir.path(), "127.0.0.1"});
        if (c.keepsRunning) {
            ASSERT_TRUE(p.waitForOutput("Start Line Monitoring -> 127.0.0.1"))
                << name << allOutput(p).toStdString();
            ::kill(static_cast<pid_t>(p.pid()), SIGTERM);
        }
        ASSERT_TRUE(p.finish()) << name;
        EXPECT_EQ(p.exitCode(), c.keepsRunning ? 0 : 1) << name << allOutput(p).toStdString();
        if (*c.line) {
            EXPECT_TRUE(allOutput(p).contains(QLatin1String(c.line)))
                << name << allOutput(p).toStdString();
        } else {
            EXPECT_FALSE(allOutput(p).contains(QLatin1String(c.file)))
                << name << allOutput(p).toStdString();
        }
        target.expectUntouched(name.c_str());
        if (c.kind == Kind::Link) {
            EXPECT_TRUE(S_ISLNK(modeOf(path))) << name; // left as it was, not replaced
        }
    }
}

// Rotation that leaves a link where the log was: the reopen refuses it and the log goes on in
// the file it had open; the stop line does not reach the link's target.
TEST(FileLinks, ALogReplacedByALinkIsRefusedOnReopen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Target target;
    testfs::write(dir.filePath("Netvigil.ini"), nvtest::daemonSettings("127.0.0.1"));
    DaemonProcess p({"--dir", dir.path(), "127.0.0.1"});
    ASSERT_TRUE(p.waitForOutput("Start Line Monitoring -> 127.0.0.1")) << p.Err.toStdString();
    const QString log = dir.filePath("Netvigil.log");
    ASSERT_TRUE(QFile::rename(log, log + ".1"));
    ASSERT_TRUE(QFile::link(target.path, log));
    ::kill(static_cast<pid_t>(p.pid()), SIGHUP);
    ASSERT_TRUE(testfs::waitFor([&] {
        p.finish(0);
        return p.Err.contains("Netvigil.log is a symbolic link; refused");
    })) << p.Err.toStdString();
    ::kill(static_cast<pid_t>(p.pid()), SIGTERM);
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.exitCode(), 0) << p.Err.toStdString();
    target.expectUntouched("reopen");
    EXPECT_TRUE(nvtest::logLines(log + ".1").last().endsWith(" Program Stopped. OS Shut Down."));
}

} // namespace
