// The alert sections of Netvigil.conf: defaults, round trip through the file, bad values,
// and the password never stored in the clear.
#include "alert/AlertSettings.h"
#include "settings/ConfFile.h"
#include "settings/MyCript.h"
#include "support/TestFiles.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A directory of its own for each test, removed with the object. The configuration file does not
// exist until a test writes it.
struct ConfDir {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QString::fromLatin1(ConfFile::kFileName)); }
};

// The values differ from the defaults, so a field left out on writing or reading shows up as a
// difference. The password holds characters with a meaning in such files, and a letter outside
// ASCII. The pin has 64 hex digits, the length of a SHA-256 hash.
AlertSettings Custom() {
    AlertSettings s;
    s.security = SmtpSecurity::StartTls;
    s.user = "alerts@example.net";
    s.password = "s3cret pässword with = and ; and \"quotes\"";
    s.caFile = "/etc/netvigil/company-ca.pem";
    s.pinSha256 = QString(64, 'a');
    s.timeoutSeconds = 25;
    s.onRecovery = true;
    s.repeatMinutes = 15;
    s.notifyDesktop = false;
    return s;
}

} // namespace

TEST(AlertSettings, NoFileGivesTheDesignedBehaviour) {
    ConfDir d;
    ConfFile conf;
    // An empty result means no problem: a missing file is a normal start, not an error.
    ASSERT_TRUE(conf.load(d.path()).isEmpty());
    QStringList problems;
    const AlertSettings s = AlertSettings::read(conf, &problems);
    EXPECT_TRUE(problems.isEmpty());
    EXPECT_EQ(s, AlertSettings{});
    // The comparison above would still hold if a default were changed, so the values themselves
    // are checked as well.
    EXPECT_EQ(s.security, SmtpSecurity::None);
    EXPECT_TRUE(s.user.isEmpty());
    EXPECT_EQ(s.timeoutSeconds, 60);
    EXPECT_FALSE(s.onRecovery);
    EXPECT_EQ(s.repeatMinutes, 0);
    EXPECT_TRUE(s.notifyDesktop);
    EXPECT_FALSE(s.Extended());
}

TEST(AlertSettings, RoundTripsThroughTheFileOwnerOnlyWithoutTheClearPassword) {
    ConfDir d;
    const AlertSettings written = Custom();
    ConfFile conf;
    written.write(conf);
    conf.save(d.path());

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(d.path()).constData(), &st), 0);
    // The mask removes the file type bits. What is left must be read and write for the owner and
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QByteArray bytes = testfs::read(d.path());
    // The plain ASCII beginning is looked for by itself, since it would show even if the rest of
    // the password were stored in escaped form.
    EXPECT_FALSE(bytes.contains("s3cret"));
    EXPECT_FALSE(bytes.contains(written.password.toUtf8()));
    EXPECT_TRUE(bytes.contains("security=starttls"));
    EXPECT_TRUE(bytes.contains("[alerts]"));

    // A second object makes sure that the values come from the file and not from memory.
    ConfFile again;
    ASSERT_TRUE(again.load(d.path()).isEmpty());
    QStringList problems;
    EXPECT_EQ(AlertSettings::read(again, &problems), written);
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
}

TEST(AlertSettings, BadValuesGiveTheirDefaultAndALineEach) {
    ConfDir d;
    // Five values are bad and two are good, user and notify_desktop. The file itself is well
    // formed, so load reports nothing and it is read that finds the bad values.
    testfs::write(d.path(), "[smtp]\nsecurity=ssl\ntimeout=0\npin_sha256=abc\nuser=bob\n"
                            "[alerts]\non_recovery=perhaps\nrepeat_minutes=-5\n"
                            "notify_desktop=false\n");
    ConfFile conf;
    ASSERT_TRUE(conf.load(d.path()).isEmpty());
    QStringList problems;
    const AlertSettings s = AlertSettings::read(conf, &problems);
    EXPECT_EQ(s.security, SmtpSecurity::None);
    EXPECT_EQ(s.timeoutSeconds, 60);
    EXPECT_TRUE(s.pinSha256.isEmpty());
    EXPECT_FALSE(s.onRecovery);
    EXPECT_EQ(s.repeatMinutes, 0);
    // Good values beside bad ones are kept.
    EXPECT_EQ(s.user, "bob");
    EXPECT_FALSE(s.notifyDesktop);
    ASSERT_EQ(problems.size(), 5) << problems.join("\n").toStdString();
    EXPECT_EQ(problems.at(0).toStdString(),
              "Netvigil.conf: smtp/security=ssl is not none, starttls or tls; default used");
    for (const char* key :
         {"smtp/timeout", "smtp/pin_sha256", "alerts/on_recovery", "alerts/repeat_minutes"})
        EXPECT_TRUE(problems.join("\n").contains(key)) << key;
}

// A password written in the clear is not read as scrambled text (and so never sent as garbage):
// it is said, with the remedy, and left unused.
TEST(AlertSettings, APasswordNotInScrambledFormIsSaidAndNotUsed) {
    const QString scrambled = ScramblePassword("s3cret");
    // Only the exact output of ScramblePassword gives a password back. The lower-case copy shows
    // that even the case of the letters counts. A missing password is normal and brings no
    // message.
    const struct {
        QString stored;
        QString password;
        bool said;
    } cases[] = {
        {"", "", false},
        {scrambled, "s3cret", false},
        {"hunter2", "", true},
        {"s3cretpassword", "", true},
        {scrambled.toLower(), "", true},
        {"0000FFFF", "", true}, // a random byte is never FF
    };
    for (const auto& c : cases) {
        // The values are set directly, with no file in between, so only the reading is tested.
        ConfFile conf;
        conf.setValue("smtp/user", "alerts");
        conf.setValue("smtp/password", c.stored);
        QStringList problems;
        EXPECT_EQ(AlertSettings::read(conf, &problems).password, c.password)
            << c.stored.toStdString();
        EXPECT_EQ(problems.size(), c.said ? 1 : 0) << c.stored.toStdString();
        if (c.said && !problems.isEmpty()) {
            EXPECT_TRUE(problems[0].contains("netvigild --set-password"))
                << problems[0].toStdString();
        }
    }
}

TEST(AlertSettings, PinAcceptsTheFingerprintForms) {
    const QString hex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    QString colons;
    // Puts a colon before every pair but the first and turns the digits to upper case:
    // 01:23:45:67:89:AB and so on.
    for (int i = 0; i < hex.size(); i += 2)
        colons += (i ? ":" : "") + hex.mid(i, 2).toUpper();
    for (const QString& form : {hex, hex.toUpper(), colons}) {
        ConfFile conf;
        conf.setValue("smtp/pin_sha256", form);
        QStringList problems;
        // Whatever the form, the pin is kept as lower-case digits without colons, so later
        // comparisons have one form to deal with.
        EXPECT_EQ(AlertSettings::read(conf, &problems).pinSha256, hex) << form.toStdString();
        EXPECT_TRUE(problems.isEmpty());
    }
}

TEST(AlertSettings, MalformedFileLoadsDefaultsSaysSoAndIsKeptAside) {
    ConfDir d;
    // The length is given because the text contains a null byte, which would otherwise end it
    // before the part that makes the file malformed.
    const QByteArray junk("[smtp]\nsecurity=tls\n\0\x01garbage", 26);
    testfs::write(d.path(), junk);
    ConfFile conf;
    const QString problem = conf.load(d.path());
    EXPECT_FALSE(problem.isEmpty());
    EXPECT_TRUE(problem.contains("Netvigil.conf.bad")) << problem.toStdString();
    // Nothing is taken from a malformed file, not even the readable security=tls line before the
    // junk. A caller that does not want the problems may pass a null list.
    EXPECT_EQ(AlertSettings::read(conf, nullptr), AlertSettings{});
    // The kept copy has to match byte for byte, including what follows the null.
    EXPECT_EQ(testfs::read(d.path() + ".bad"), junk);
    // The next save replaces the file in one step; the kept copy stays.
    AlertSettings{}.write(conf);
    conf.save(d.path());
    ConfFile again;
    EXPECT_TRUE(again.load(d.path()).isEmpty());
    EXPECT_EQ(testfs::read(d.path() + ".bad"), junk);
}
