/*
 * Checks the choice of the program's directory: a writable one is kept, the per-user one follows
 * XDG_DATA_HOME or else HOME, and a failed change of directory throws with the system's reason.
 * Environment variables belong to the whole process, so the test that alters them puts them back
 * through guards.
 */
#include "platform/AppDirectory.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        // qgetenv returns an empty array for an unset variable as well as an empty one, which is
        // why had_ is kept separately.
        old_ = qgetenv(name);
    }
    ~EnvGuard() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard, as a literal does.
    const char* name_;
    bool had_;
    QByteArray old_;
};

} // namespace

TEST(AppDirectory, AWritableExecutableDirectoryIsKept) {
    QTemporaryDir dir;
    EXPECT_EQ(AppDirectory::choose(dir.path()), dir.path());
}

TEST(AppDirectory, PerUserDirectoryFollowsXdgDataHome) {
    EnvGuard xdg("XDG_DATA_HOME");
    EnvGuard home("HOME");
    qputenv("HOME", "/home/u");
    const struct {
        const char* xdg; // nullptr: unset
        const char* expected;
    } cases[] = {
        {"/data/x", "/data/x/netvigil"},
        {nullptr, "/home/u/.local/share/netvigil"},
        {"", "/home/u/.local/share/netvigil"},
        {"relative/path", "/home/u/.local/share/netvigil"}, // only absolute paths count
    };
    for (const auto& c : cases) {
        if (c.xdg)
            qputenv("XDG_DATA_HOME", c.xdg);
        else
            qunsetenv("XDG_DATA_HOME");
        EXPECT_EQ(AppDirectory::perUserDirectory(), QString::fromLatin1(c.expected));
    }
}

TEST(AppDirectory, MakeCurrentNamesTheReason) {
    try {
        AppDirectory::makeCurrent("/nonexistent/netvigil-dir");
        FAIL();
    } catch (const AppDirectoryError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("No such file or directory")) << e.what();
    }
}
