// The silences' file: what the command writes, what the program takes from it, and how it
// treats a file it did not write.
#include "alert/SilenceFile.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Dir is declared before File because members are initialised in declaration order and File's path
// is built from Dir. Now is a fixed UTC moment passed into the calls, so the file's text and the
// expiry of a silence can be checked exactly, without sleeping.
class SilenceFileTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString File = Dir.filePath(QString::fromLatin1(SilenceFile::kFileName));
    QDateTime Now = QDateTime(QDate(2027, 1, 10), QTime(22, 0), Qt::UTC);
};

TEST_F(SilenceFileTest, GivenReplacedClearedAndKeptOwnerOnly) {
    // An empty return from add or clear means success; otherwise it says why the change was
    // refused.
    ASSERT_TRUE(
        SilenceFile::add(File, QStringLiteral("10.0.0.9"), Now, Now.addSecs(600)).isEmpty());
    ASSERT_TRUE(SilenceFile::add(File, QStringLiteral("*"), Now, Now.addSecs(60)).isEmpty());
    // Given again: the newer replaces it, shorter or not.
    ASSERT_TRUE(SilenceFile::add(File, QStringLiteral("10.0.0.9"), Now.addSecs(5), Now.addSecs(300))
                    .isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(File).constData(), &st), 0);
    // The mask leaves only the permission bits, which must be exactly read and write for the
    // owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(testfs::read(File),
              QByteArray("* 2027-01-10T22:00:00Z 2027-01-10T22:01:00Z\n"
                         "10.0.0.9 2027-01-10T22:00:05Z 2027-01-10T22:05:00Z\n"));

    SilenceFile::Read r = SilenceFile::read(File, Now.addSecs(10));
    EXPECT_TRUE(r.present);
    EXPECT_TRUE(r.problems.isEmpty());
    ASSERT_EQ(r.silences.size(), 2);
    // Over ones are not taken, and the next change drops them.
    r = SilenceFile::read(File, Now.addSecs(120));
    ASSERT_EQ(r.silences.size(), 1);
    EXPECT_EQ(r.silences[0].host, QStringLiteral("10.0.0.9"));
    int cleared = 0;
    ASSERT_TRUE(
        SilenceFile::clear(File, QStringLiteral("10.0.0.9"), Now.addSecs(120), &cleared).isEmpty());
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(SilenceFile::read(File, Now.addSecs(120)).silences.isEmpty());
    // present tells a file that holds no silences from a file that does not exist, as the last
    // check of this test shows.
    EXPECT_TRUE(SilenceFile::read(File, Now.addSecs(120)).present);

    ASSERT_TRUE(SilenceFile::add(File, QStringLiteral("a"), Now, Now.addSecs(600)).isEmpty());
    ASSERT_TRUE(SilenceFile::add(File, QStringLiteral("b"), Now, Now.addSecs(600)).isEmpty());
    // Here * clears every host's silence, not just one given for *. The count of 2 also shows that
    // the earlier clear dropped the expired * record: it ran to 60 s, so at Now it would have
    // counted as a third.
    ASSERT_TRUE(SilenceFile::clear(File, QStringLiteral("*"), Now, &cleared).isEmpty());
    EXPECT_EQ(cleared, 2);
    EXPECT_FALSE(SilenceFile::read(Dir.filePath(QStringLiteral("none")), Now).present);
}

// Whatever else is in the file is refused by line, bounded in size and count, and never
// followed through a link.
TEST_F(SilenceFileTest, ABadFileIsRefusedByLineAndBounded) {
    testfs::write(File, "10.0.0.9 2027-01-10T22:00:00Z 2027-01-10T23:00:00Z\n"
                        "garbage\n"
                        "10.0.0.8 2027-01-10T22:00:00+01:00 2027-01-10T23:00:00Z\n"
                        "10.0.0.7 2027-01-10T23:00:00Z 2027-01-10T22:00:00Z\n"
                        "10.0.0.6 2027-01-10T22:00:00Z 2027-03-10T22:00:00Z\n"
                        "a\x1b[31m 2027-01-10T22:00:00Z 2027-01-10T23:00:00Z\n");
    const SilenceFile::Read r = SilenceFile::read(File, Now);
    ASSERT_EQ(r.silences.size(), 1);
    EXPECT_EQ(r.silences[0].host, QStringLiteral("10.0.0.9"));
    ASSERT_EQ(r.problems.size(), 5);
    EXPECT_EQ(r.problems[0],
              File + QStringLiteral(": line 2 is not a silence (HOST FROM UNTIL); ignored"));

    QByteArray many;
    // All these records are still running at Now, so add cannot make room by dropping expired ones
    // and has to refuse.
    for (int i = 0; i < SilenceFile::kMaxRecords + 3; ++i)
        many += "h" + QByteArray::number(i) + " 2027-01-10T22:00:00Z 2027-01-10T23:00:00Z\n";
    testfs::write(File, many);
    EXPECT_EQ(SilenceFile::read(File, Now).silences.size(), SilenceFile::kMaxRecords);
    EXPECT_FALSE(
        SilenceFile::add(File, QStringLiteral("one-more"), Now, Now.addSecs(60)).isEmpty());

    // One byte over the limit refuses the whole file with a single problem, not one per line.
    testfs::write(File, QByteArray(SilenceFile::kMaxBytes + 1, 'x'));
    const SilenceFile::Read large = SilenceFile::read(File, Now);
    EXPECT_TRUE(large.silences.isEmpty());
    ASSERT_EQ(large.problems.size(), 1);
    EXPECT_TRUE(large.problems[0].contains(QStringLiteral("larger than 64 KiB")));

    // symlink fails if the path exists, so the large file goes first. The link's target holds a
    // valid, running silence, so an empty result can only come from refusing the link.
    QFile::remove(File);
    const QString elsewhere = Dir.filePath(QStringLiteral("elsewhere"));
    testfs::write(elsewhere, "* 2027-01-10T22:00:00Z 2027-01-10T23:00:00Z\n");
    ASSERT_EQ(
        ::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(File).constData()),
        0);
    const SilenceFile::Read linked = SilenceFile::read(File, Now);
    EXPECT_TRUE(linked.silences.isEmpty());
    EXPECT_EQ(linked.problems.size(), 1);
    EXPECT_FALSE(SilenceFile::add(File, QStringLiteral("x"), Now, Now.addSecs(60)).isEmpty());
    // The target's bytes are unchanged, so the refused add did not write through the link either.
    EXPECT_EQ(testfs::read(elsewhere), QByteArray("* 2027-01-10T22:00:00Z 2027-01-10T23:00:00Z\n"));
}

} // namespace
