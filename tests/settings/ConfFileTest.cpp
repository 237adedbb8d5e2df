/*
 * Exercises ConfFile on real files: loading, saving, setting damaged content aside and reading
 * typed values. Trouble is reported in three ways. load returns a text, which is empty when there
 * is nothing to say; save throws SettingsError; the typed readers return the caller's default and
 * add a message to a list.
 */
#include "settings/ConfFile.h"
#include "settings/SettingsError.h"
#include "support/TestFiles.h"

#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Gives a test its own directory, removed when the object goes, so it must live as long as its
// paths are used.
struct ConfDir {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QString::fromLatin1(ConfFile::kFileName)); }
    QString bad() const { return path() + QLatin1String(ConfFile::kRejectedSuffix); }
};

} // namespace

TEST(ConfFile, MissingFileLeavesEverythingUnsetWithoutComplaint) {
    ConfDir d;
    ConfFile conf;
    // A missing file is normal on a first start, so it is neither reported nor set aside.
    EXPECT_TRUE(conf.load(d.path()).isEmpty());
    EXPECT_TRUE(conf.values().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(d.bad()));
}

TEST(ConfFile, RoundTripsKeepsUnknownKeysAndIsOwnerOnly) {
    ConfDir d;
    // The group future stands for keys the program does not know; a save that dropped them would
    // destroy someone's settings.
    testfs::write(d.path(), "[smtp]\nsecurity=starttls\nuser=alice\n[future]\nkey=kept\n");
    ConfFile conf;
    ASSERT_TRUE(conf.load(d.path()).isEmpty());
    EXPECT_EQ(conf.value(QStringLiteral("smtp/security")), QStringLiteral("starttls"));
    conf.setValue(QStringLiteral("alerts/repeat_minutes"), QStringLiteral("15"));
    conf.save(d.path());

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(d.path()).constData(), &st), 0);
    // The mask removes the file type bits that st_mode also carries. The file existed before the
    // save, so the owner-only mode must hold for a replaced file and not just for a new one.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ConfFile again;
    ASSERT_TRUE(again.load(d.path()).isEmpty());
    EXPECT_EQ(again.values(), conf.values());
    EXPECT_EQ(again.value(QStringLiteral("future/key")), QStringLiteral("kept"));
    // No scratch files are left beside it.
    EXPECT_EQ(QDir(d.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QString::fromLatin1(ConfFile::kFileName)});
}

TEST(ConfFile, UnreadableContentGivesDefaultsAndIsKeptAside) {
    // The length is given because the content holds a NUL, where a constructor without it would
    // stop: 20 bytes of text and 3 binary ones make 23. The second entry is one byte over the size
    // limit.
    const std::vector<QByteArray> junk = {
        QByteArray("[smtp]\nsecurity=tls\n\0\x01\x02", 23),
        QByteArray(ConfFile::kMaxSize + 1, 'x'),
    };
    for (const QByteArray& content : junk) {
        ConfDir d;
        testfs::write(d.path(), content);
        ConfFile conf;
        const QString text = conf.load(d.path());
        EXPECT_TRUE(text.contains(QLatin1String("Netvigil.conf"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String("defaults used"))) << text.toStdString();
        EXPECT_TRUE(conf.values().isEmpty());
        // The copy must match byte for byte, so that its owner can still recover settings from it.
        EXPECT_EQ(testfs::read(d.bad()), content);
        // The next save replaces the original, and the copy stays.
        conf.save(d.path());
        EXPECT_EQ(testfs::read(d.bad()), content);
    }
}

TEST(ConfFile, DirectoryInPlaceOfTheFileIsRefused) {
    ConfDir d;
    ASSERT_TRUE(QDir(d.dir.path()).mkdir(QString::fromLatin1(ConfFile::kFileName)));
    ConfFile conf;
    // Something is there but cannot be read as a file, so load complains, unlike for a missing
    // file.
    EXPECT_FALSE(conf.load(d.path()).isEmpty());
    EXPECT_THROW(conf.save(d.path()), SettingsError);
}

TEST(ConfFile, TypedValuesFallBackAndNameTheKey) {
    ConfFile conf;
    conf.setValue(QStringLiteral("a/n"), QStringLiteral(" 42 "));
    conf.setValue(QStringLiteral("a/big"), QStringLiteral("100000"));
    conf.setValue(QStringLiteral("a/word"), QStringLiteral("ten"));
    conf.setValue(QStringLiteral("a/yes"), QStringLiteral("True"));
    conf.setValue(QStringLiteral("a/maybe"), QStringLiteral("maybe"));
    QStringList problems;
    EXPECT_EQ(conf.intValue(QStringLiteral("a/n"), 1, 0, 100, &problems), 42);
    EXPECT_EQ(conf.intValue(QStringLiteral("a/missing"), 7, 0, 100, &problems), 7);
    // An absent key falls back silently; a message is due only for a value that is present but
    // unusable.
    EXPECT_TRUE(problems.isEmpty());
    // 100000 is a number but above the limit of 100: the default 1 is returned, not the nearest
    // allowed value.
    EXPECT_EQ(conf.intValue(QStringLiteral("a/big"), 1, 0, 100, &problems), 1);
    EXPECT_EQ(conf.intValue(QStringLiteral("a/word"), 2, 0, 100, &problems), 2);
    EXPECT_TRUE(conf.boolValue(QStringLiteral("a/yes"), false, &problems));
    EXPECT_FALSE(conf.boolValue(QStringLiteral("a/maybe"), false, &problems));
    // Messages follow the order of the calls, a/big, a/word, a/maybe, which is why index 2 is the
    // boolean.
    ASSERT_EQ(problems.size(), 3);
    EXPECT_TRUE(problems[0].contains(QLatin1String("a/big=100000")));
    EXPECT_TRUE(problems[2].contains(QLatin1String("a/maybe")));
}
