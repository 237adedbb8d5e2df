#include "settings/RunAtLogon.h"
#include "settings/SettingsError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class RunAtLogonTest : public ::testing::Test {
protected:
    QTemporaryDir config;
    // The environment belongs to the whole process, so the old value is put back after each test;
    // later tests would otherwise point at a deleted directory.
    QByteArray savedXdg;

    void SetUp() override {
        savedXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", savedXdg); }

    QString entry() const { return config.path() + "/autostart/Netvigil.desktop"; }
    QByteArray entryContent() const {
        QFile f(entry());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(RunAtLogonTest, SetWritesTheEntryWithTheExecutablePath) {
    EXPECT_EQ(AutostartEntryPath(), entry());
    SetRunAtLogon("/opt/netvigil/bin/netvigil");
    // With a description and the icon, as a desktop's list of autostart entries shows them.
    EXPECT_EQ(entryContent(), "[Desktop Entry]\nType=Application\nName=Netvigil\n"
                              "Comment=Watch one host by ICMP echo and raise alarms while the link "
                              "is down\nIcon=netvigil\n"
                              "Exec=\"/opt/netvigil/bin/netvigil\"\n");
    // Written again (a mouse release that did not change the box): same entry.
    SetRunAtLogon("/opt/netvigil/bin/netvigil");
    EXPECT_TRUE(entryContent().contains("Exec=\"/opt/netvigil/bin/netvigil\"\n"));
}

TEST_F(RunAtLogonTest, ExecIsQuotedAsDesktopEntriesRequire) {
    // Two layers of escaping apply. Quoting puts a backslash before a quote, dollar, backtick or
    // backslash, and the string value then doubles each backslash, so one backslash in the path
    // ends up as four. A percent sign is doubled because it would otherwise start a field code.
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/home/a b/netvigil", "Exec=\"/home/a b/netvigil\""},
        {"/x/\"q\"/n", "Exec=\"/x/\\\\\"q\\\\\"/n\""},
        {"/x/$HOME`/n", "Exec=\"/x/\\\\$HOME\\\\`/n\""},
        {"/x/back\\slash", "Exec=\"/x/back\\\\\\\\slash\""},
        {"/x/100%/n", "Exec=\"/x/100%%/n\""},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(AutostartEntry(QString::fromUtf8(c.path)).contains(QByteArray(c.exec) + '\n'))
            << c.path << "\n"
            << AutostartEntry(QString::fromUtf8(c.path)).toStdString();
}

TEST_F(RunAtLogonTest, ClearRemovesTheEntry) {
    SetRunAtLogon("/usr/bin/netvigil");
    ASSERT_TRUE(QFile::exists(entry()));
    EXPECT_TRUE(ClearRunAtLogon());
    EXPECT_FALSE(QFile::exists(entry()));
    // Nothing left to remove is no error either.
    EXPECT_TRUE(ClearRunAtLogon());
}

TEST_F(RunAtLogonTest, MissingDirectoryIsNoErrorAndSetCreatesIt) {
    EXPECT_TRUE(ClearRunAtLogon());
    EXPECT_FALSE(QFileInfo::exists(config.path() + "/autostart"));
    // rmdir removes only an empty directory, so this also confirms that clearing left nothing
    // behind.
    ASSERT_TRUE(QDir().rmdir(config.path()));
    SetRunAtLogon("/usr/bin/netvigil"); // XDG_CONFIG_HOME itself is missing too
    EXPECT_TRUE(QFile::exists(entry()));
}

TEST_F(RunAtLogonTest, DefaultsToDotConfig) {
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(AutostartEntryPath(), QDir::homePath() + "/.config/autostart/Netvigil.desktop");
    // A relative value is ignored just like an unset one.
    qputenv("XDG_CONFIG_HOME", "relative/dir");
    EXPECT_EQ(AutostartEntryPath(), QDir::homePath() + "/.config/autostart/Netvigil.desktop");
}

TEST_F(RunAtLogonTest, AutostartPathThatIsNoDirectory) {
    QFile file(config.path() + "/autostart");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(ClearRunAtLogon());    // "Error opening key"
    SetRunAtLogon("/usr/bin/netvigil"); // silently nothing
    EXPECT_EQ(QFileInfo(config.path() + "/autostart").isFile(), true);
}

// The entry's name taken by a directory, or by a link: the link is not written through (the
// file it names keeps its bytes); clearing removes the link itself.
TEST_F(RunAtLogonTest, FailedWriteRaisesFailedToSetData) {
    const QString theirs = config.path() + "/theirs";
    {
        QFile f(theirs);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("someone else's file\n");
    }
    const struct {
        const char* what;
        bool isLink;
        bool cleared;
    } cases[] = {{"directory", false, false}, {"link", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().mkpath(config.path() + "/autostart"));
        ASSERT_TRUE(c.isLink ? QFile::link(theirs, entry()) : QDir().mkpath(entry()));
        try {
            SetRunAtLogon("/usr/bin/netvigil");
            ADD_FAILURE() << "no error";
        } catch (const SettingsError& e) {
            EXPECT_STREQ(e.what(), "Failed to set data for 'Netvigil'");
        }
        EXPECT_EQ(QFileInfo(entry()).isSymLink(), c.isLink);
        EXPECT_EQ(ClearRunAtLogon(), c.cleared);
        QFile f(theirs);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "someone else's file\n");
        QDir(config.path() + "/autostart").removeRecursively();
    }
}

// An autostart directory we may not open: root ignores permissions, so as root the check runs
// in a child that has become an ordinary user.
TEST_F(RunAtLogonTest, UnreadableDirectoryIsErrorOpeningKey) {
    const QString autostart = config.path() + "/autostart";
    ASSERT_TRUE(QDir().mkpath(autostart));
    SetRunAtLogon("/usr/bin/netvigil");
    // The temporary directory is private to its owner. The child must be able to pass through it,
    // so that the refusal comes from autostart itself.
    ASSERT_EQ(::chmod(QFile::encodeName(config.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(autostart).constData(), 0), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, since a process that has given up root may no longer change it.
        // The child leaves through _exit so that it does not run the parent's cleanup and delete
        // the shared directory.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        const bool cleared = ClearRunAtLogon();
        SetRunAtLogon("/usr/bin/netvigil"); // must not throw: silently nothing
        ::_exit(cleared ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(QFile::encodeName(autostart).constData(), 0755);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error reported; 3: could not drop root";
    // This must follow the chmod back to 0755: without search permission an ordinary user could
    // not see the entry even if it were there.
    EXPECT_TRUE(QFile::exists(entry())); // nothing was removed
}

} // namespace
