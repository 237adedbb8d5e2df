/*
 * Checks how a settings record is written to and read from a text file of five lines, in which "^"
 * closes a value and the last line holds the password. One sample record is saved; a second, with
 * other values, is the target of a load, so a comparison shows what the load changed or left
 * alone. The fixture gives a test its own directory, the raw bytes of the file, and a load that
 * returns its exception as text. The tests move from exact bytes through odd but accepted values
 * to damaged, unreadable and huge files, and to writes that fail.
 */
#include "settings/SettingsFile.h"
#include "settings/SettingsError.h"
#include "settings/SettingsRecord.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using T = SettingsControls;

SettingsRecord sample() {
    SettingsRecord r;
    const char* texts[] = {"10.0.0.1",         "60", "2",   "128",          "64",
                           "smtp.example.net", "25", "Ops", "Link is down", "90"};
    // The array needs at least TextFieldCount entries, as the loop takes its bound from the enum
    // and not from the array.
    for (int f = 0; f < T::TextFieldCount; ++f)
        r.texts[f] = QString::fromUtf8(texts[f]);
    // A cleared check mark between two set ones shows a mark that slips to a neighbouring number.
    r.recipients = {{"35988111111", true}, {"35988222222", false}, {"35988333333", true}};
    r.options = {true, false, true};
    r.sound = 1;
    r.pass = "Pa55 word";
    return r;
}

// A record whose every value differs from sample(), to see what a load changed.
SettingsRecord other() {
    SettingsRecord r;
    for (auto& t : r.texts)
        t = "untouched";
    r.recipients = {{"old", true}};
    r.options = {false, true, false};
    r.sound = 2;
    r.pass = "old pass";
    return r;
}

class SettingsFileTest : public ::testing::Test {
protected:
    // Made anew for each test and removed with the fixture, so no file passes from one test to the
    // next.
    QTemporaryDir dir;
    QString path() const { return dir.filePath("Netvigil.ini"); }

    // Opening for writing truncates, so a second call replaces the content. A failed assertion
    // here leaves only this helper; the test itself goes on.
    void write(const QByteArray& content) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // A missing file and an empty one both give an empty array; tests that care about the
    // difference ask QFile::exists.
    QByteArray read() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The error text of a load, or "" when it succeeded.
    std::string loadError(SettingsRecord& r) {
        // Only SettingsError becomes text. An exception of another type passes through and fails
        // the test, which is what BadInput relies on.
        try {
            SettingsFile::load(path(), r);
        } catch (const SettingsError& e) {
            return e.what();
        }
        return {};
    }
};

TEST_F(SettingsFileTest, SaveThenLoadGivesEveryValueBack) {
    const SettingsRecord saved = sample();
    SettingsFile::save(path(), saved);
    // Starting from different values makes a field that the load forgets show up as a difference.
    SettingsRecord loaded = other();
    SettingsFile::load(path(), loaded);
    EXPECT_EQ(loaded, saved);
}

TEST_F(SettingsFileTest, ExactFormat) {
    SettingsRecord r = sample();
    // Without a password the fifth line is empty, so the whole file can be compared byte for byte.
    r.pass.clear();
    SettingsFile::save(path(), r);
    EXPECT_EQ(read(), QByteArray("10.0.0.1^60^2^128^64^\r\n"
                                 "smtp.example.net^25^Ops^Link is down^90^\r\n"
                                 "3^35988111111^1^35988222222^0^35988333333^1^\r\n"
                                 "1^0^1^1^\r\n"
                                 "\r\n"));
    // The password line is the scrambled text: 4 hex digits per character.
    r.pass = "abc";
    SettingsFile::save(path(), r);
    const QList<QByteArray> lines = read().split('\n');
    // Five line ends give six pieces, the last one empty. Three characters make 12 digits, and the
    // "\r" left by splitting at "\n" is the one more.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[4].size(), 12 + 1);
    EXPECT_TRUE(lines[4].endsWith('\r'));
    EXPECT_EQ(lines[5], "");
}

TEST_F(SettingsFileTest, HandWrittenFileLoadsIntoTheRightControls) {
    // CR LF, LF alone and CR alone must all end a line.
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        const QByteArray e(eol);
        write("192.168.1.7^30^5^64^128^" + e + "mail.example.org^587^NOC^Router gone^120^" + e +
              "2^35988000001^0^35988000002^1^" + e + "0^1^0^2^" + e + e);
        SettingsRecord r = other();
        ASSERT_EQ(loadError(r), "");
        const char* expected[] = {"192.168.1.7",      "30",  "5",   "64",          "128",
                                  "mail.example.org", "587", "NOC", "Router gone", "120"};
        for (int f = 0; f < T::TextFieldCount; ++f)
            EXPECT_EQ(r.texts[f], expected[f]) << f;
        EXPECT_EQ(r.recipients,
                  (QList<QPair<QString, bool>>{{"35988000001", false}, {"35988000002", true}}));
        EXPECT_EQ(r.options, (std::array<bool, 3>{false, true, false}));
        EXPECT_EQ(r.sound, 2);
        EXPECT_EQ(r.pass, "");
    }
}

TEST_F(SettingsFileTest, MissingFileChangesNothingAndFirstSaveCreatesIt) {
    SettingsRecord r = other();
    ASSERT_EQ(loadError(r), "");
    EXPECT_EQ(r, other());
    // The counter is checked beside the record: a load that finds no file must not even clear the
    // list.
    EXPECT_EQ(r.clears, 0);
    SettingsFile::save(path(), r);
    EXPECT_TRUE(QFile::exists(path()));
}

struct LineCase {
    const char* name;
    QByteArray line3;
    QByteArray line4;
    QList<QPair<QString, bool>> recipients;
    int sound;
};

TEST_F(SettingsFileTest, RecipientsAndSoundEdgeCases) {
    // A count below 1 gives no entries, a count above the pairs present is filled up with empty
    // unchecked ones, and only the exact text "1" is a set mark. For the caret case the fields
    // after the count 2 are a, b, 1, c, 1: the pairs read are (a, b) and (1, c), neither mark is
    // "1", and the last field is left over.
    const LineCase cases[] = {
        {"more entries than pairs",
         "3^a^1^",
         "0^0^0^0^",
         {{"a", true}, {"", false}, {"", false}},
         0},
        {"count 0 alone", "0^", "0^0^0^1^", {}, 1},
        {"negative count", "-4^a^1^", "0^0^0^1^", {}, 1},
        {"signed count", "+1^a^0^", "0^0^0^1^", {{"a", false}}, 1},
        {"check mark other than 1", "2^a^yes^b^01^", "0^0^0^1^", {{"a", false}, {"b", false}}, 1},
        {"sound 7 is No Sound", "0^", "0^0^0^7^", {}, 2},
        {"sound -5 is none", "0^", "0^0^0^-5^", {}, -1},
        {"sound -1 is none", "0^", "0^0^0^-1^", {}, -1},
        {"caret in an entry shifts the fields",
         "2^a^b^1^c^1^",
         "0^0^0^0^",
         {{"a", false}, {"1", false}},
         0},
    };
    for (const auto& c : cases) {
        write("^^^^^\r\n^^^^^\r\n" + c.line3 + "\r\n" + c.line4 + "\r\n\r\n");
        SettingsRecord r = other();
        ASSERT_EQ(loadError(r), "") << c.name;
        EXPECT_EQ(r.recipients, c.recipients) << c.name;
        EXPECT_EQ(r.sound, c.sound) << c.name;
    }
}

TEST_F(SettingsFileTest, ValuesAreTakenAsText) {
    // Out of range for the spin edits, a caret inside a value, a last field without "^".
    write("1.2.3.4^0^99^-3^abc^\r\nhost^smtp^a^b^c^d^\r\n0^\r\n0^0^0^0^\r\n\r\n");
    SettingsRecord r = other();
    ASSERT_EQ(loadError(r), "");
    EXPECT_EQ(r.texts[T::SEint], "0");
    EXPECT_EQ(r.texts[T::SEto], "99");
    EXPECT_EQ(r.texts[T::SEttl], "-3");
    EXPECT_EQ(r.texts[T::SElen], "abc");
    EXPECT_EQ(r.texts[T::ed_smstext], "b");
    EXPECT_EQ(r.texts[T::spe_delay], "c");

    write("1.2.3.4^60^2^128^64\r\n^^^^^\r\n0^\r\n0^0^0^0^\r\n\r\n");
    ASSERT_EQ(loadError(r), "");
    // The last character of a line is taken for the closing "^" whatever it is, so "64" comes back
    // as "6".
    EXPECT_EQ(r.texts[T::SElen], "6");
}

TEST_F(SettingsFileTest, CaretInAValueIsWrittenUnchanged) {
    SettingsRecord r = sample();
    // The caret is not escaped, so the load sees two fields: the text ends at "down", "now" moves
    // into the delay, and the real delay of 90 falls off the end.
    r.texts[T::ed_smstext] = "down^now";
    SettingsFile::save(path(), r);
    EXPECT_TRUE(read().contains("^down^now^90^\r\n"));
    SettingsRecord loaded = other();
    SettingsFile::load(path(), loaded);
    EXPECT_EQ(loaded.texts[T::ed_smstext], "down");
    EXPECT_EQ(loaded.texts[T::spe_delay], "now");
}

struct MalformedCase {
    const char* name;
    QByteArray content;
    const char* fault; // between the file's name and where it was kept
};

// Nothing of a damaged file is taken; the line names the file, the line and the copy, and
// never quotes the file's bytes.
TEST_F(SettingsFileTest, MalformedFilesChangeNothingAndAreNamed) {
    // Both lines are well formed and differ from other(), so a value taken before the fault is
    // found would be noticed.
    const QByteArray l1 = "9.9.9.9^1^1^1^32^\r\n";
    const QByteArray l2 = "h^p^f^t^10^\r\n";
    // The limits are met from both sides: 2147483648 is one more than a 32-bit int holds and is no
    // number, while 2147483647 is a number but exceeds the limit on entries.
    const MalformedCase cases[] = {
        {"one line", l1, "line 2 is missing"},
        {"two lines", l1 + l2, "line 3 is missing"},
        {"three lines", l1 + l2 + "1^x^1^\r\n", "line 4 is missing"},
        {"four lines", l1 + l2 + "1^x^1^\r\n0^0^0^0^\r\n", "line 5 is missing"},
        {"count not a number", l1 + l2 + "two^x^1^\r\n0^0^0^0^\r\n\r\n", "line 3 is not a number"},
        {"count empty", l1 + l2 + "^\r\n0^0^0^0^\r\n\r\n", "line 3 is not a number"},
        {"count 2^31", l1 + l2 + "2147483648^\r\n0^0^0^0^\r\n\r\n", "line 3 is not a number"},
        {"count in hex", l1 + l2 + "$10^\r\n0^0^0^0^\r\n\r\n", "line 3 is not a number"},
        {"count with a space", l1 + l2 + " 1^\r\n0^0^0^0^\r\n\r\n", "line 3 is not a number"},
        {"control bytes in the count", l1 + l2 + "\x1b[2J<b>^\r\n0^0^0^0^\r\n\r\n",
         "line 3 is not a number"},
        {"huge count", l1 + l2 + "2147483647^\r\n0^0^0^0^\r\n\r\n",
         "line 3 lists more than 10000 numbers"},
        {"sound not a number", l1 + l2 + "1^x^1^\r\n1^1^1^x^\r\n\r\n", "line 4 is not a number"},
        {"sound empty", l1 + l2 + "1^x^1^\r\n1^1^1^\r\n\r\n", "line 4 is not a number"},
        {"long field", "^^^^^\r\n^^^^^\r\n" + QByteArray(100000, '7') + "x^\r\n0^0^0^0^\r\n\r\n",
         "line 3 is not a number"},
    };
    const QString kept = path() + ".bad";
    for (const auto& c : cases) {
        // Without this, the copy kept by the case before could pass for the one expected now.
        QFile::remove(kept);
        write(c.content);
        SettingsRecord r = other();
        EXPECT_EQ(loadError(r), std::string("Netvigil.ini: ") + c.fault +
                                    "; kept as Netvigil.ini.bad, defaults used")
            << c.name;
        EXPECT_EQ(r, other()) << c.name;
        EXPECT_EQ(r.clears, 0) << c.name;
        QFile copy(kept);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_EQ(copy.readAll(), c.content) << c.name;
        // The mask is hexadecimal, as Qt's permission flags are: 0x0070 covers the group and
        // 0x0007 the others.
        EXPECT_EQ(copy.permissions() & 0x0077, 0) << c.name; // owner-only
    }
}

TEST_F(SettingsFileTest, EmptyFileIsAsIfThereWereNone) {
    write("");
    SettingsRecord r = other();
    EXPECT_EQ(loadError(r), "");
    EXPECT_EQ(r, other());
    EXPECT_EQ(r.clears, 0);
    // With no bytes there is nothing to keep, so no copy is made and no error is raised.
    EXPECT_FALSE(QFile::exists(path() + ".bad"));
}

TEST_F(SettingsFileTest, NotARegularFile) {
    // A directory cannot be read as a file, whoever we are; a pipe would block the start and
    // a device might never end.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Netvigil.ini"));
    SettingsRecord r = other();
    EXPECT_EQ(loadError(r), "Cannot open file " + path().toStdString());
    EXPECT_EQ(r.clears, 0);
    EXPECT_EQ(r.texts[0], "untouched");

    ASSERT_TRUE(QDir(dir.path()).rmdir("Netvigil.ini"));
    // The load runs in this very process, so opening the pipe and waiting for a writer would hang
    // the test here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    EXPECT_EQ(loadError(r), "Cannot open file " + path().toStdString());
    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(QFile::link("/dev/zero", path()));
    // The link itself is refused, and this message gives the bare file name where the others give
    // the full path.
    EXPECT_EQ(loadError(r), "Netvigil.ini is a symbolic link; refused");
}

// A file without read permission. Root reads it anyway, so as root the load runs in a child
// that has become an ordinary user.
TEST_F(SettingsFileTest, FileWithoutReadPermission) {
    SettingsFile::save(path(), sample());
    // The child must be able to pass through the directory after changing its user; otherwise the
    // load would fail because of the directory and not the file.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, since a process that has given up root may no longer change it.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        SettingsRecord r = other();
        const std::string error = loadError(r);
        // Failed expectations in the child would not reach the parent, so the result travels as
        // the exit code. _exit skips destructors, which keeps the child from removing the
        // directory the parent still uses.
        const bool ok = error == "Cannot open file " + path().toStdString() && r.clears == 0 &&
                        r.texts[0] == "untouched";
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong result; 3: could not drop root";
}

TEST_F(SettingsFileTest, SavedFileIsOwnerOnlyAndReplacedWhole) {
    write(QByteArray(5000, '#')); // a longer old file, world-readable
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);
    SettingsFile::save(path(), sample());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(read().contains('#'));
    // Hidden files are counted as well, so a temporary file left behind by the save would be
    // found.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(SettingsFileTest, CannotCreateFile) {
    const QString missing = dir.filePath("no/such/dir/Netvigil.ini");
    try {
        SettingsFile::save(missing, sample());
        FAIL() << "no error";
    } catch (const SettingsError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + missing.toStdString());
    }
}

// A write that fails half-way (as on a full disk) leaves the old file as it was.
TEST_F(SettingsFileTest, FailedWriteKeepsTheOldFile) {
    SettingsFile::save(path(), sample());
    const QByteArray before = read();

    SettingsRecord big = sample();
    // 65536 characters are far more than the 4096 bytes allowed below, so the write is cut off
    // part-way.
    big.texts[T::ed_smstext] = QString(64 * 1024, u'y');
    // By default this signal ends the process when the limit is passed; ignored, it lets the write
    // return an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit limited = old;
    // Only the soft limit is lowered, as an ordinary process could not raise the hard one again.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // An expectation, not an assertion: the test must go on to the next line, which lifts the
    // limit for the tests that follow.
    EXPECT_THROW(SettingsFile::save(path(), big), SettingsError);
    ::setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_EQ(read(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Bad files: a clear error or a sane result, never a crash or a hang.
TEST_F(SettingsFileTest, BadInput) {
    auto* rng = QRandomGenerator::global();
    for (int round = 0; round < 60; ++round) {
        // Lengths run from 1 to 4095, as the upper bound is excluded; the bytes are filled in just
        // below.
        QByteArray junk(int(rng->bounded(1, 4096)), Qt::Uninitialized);
        for (auto& b : junk)
            b = char(rng->bounded(256));
        write(junk);
        SettingsRecord r;
        // The text is ignored, because random bytes may load or fail; the round only has to
        // return.
        loadError(r);
    }

    // 10 MB: one huge line of values, and a password line of that size.
    write(QByteArray(10 * 1024 * 1024, 'A'));
    SettingsRecord r;
    EXPECT_EQ(loadError(r),
              "Netvigil.ini: line 2 is missing; kept as Netvigil.ini.bad, defaults used");
    write("^^^^^\r\n^^^^^\r\n0^\r\n0^0^0^0^\r\n" + QByteArray(10 * 1024 * 1024, 'F') + "\r\n");
    EXPECT_EQ(loadError(r), "");
    EXPECT_EQ(r.pass.size() > 0, true);

    // Thousands of fields on every line, with a matching count.
    QByteArray many = "5000^";
    for (int k = 0; k < 5000; ++k)
        many += QByteArray::number(k) + "^1^";
    QByteArray wide;
    for (int k = 0; k < 20000; ++k)
        wide += "v^";
    write(wide + "\r\n" + wide + "\r\n" + many + "\r\n" + wide + "\r\n\r\n");
    EXPECT_EQ(loadError(r),
              "Netvigil.ini: line 4 is not a number; kept as Netvigil.ini.bad, defaults used");
    // The list is still empty from the load before, so the 5000 entries already read were not
    // handed over.
    EXPECT_EQ(r.recipients.size(), 0);
}

TEST_F(SettingsFileTest, CountUpToTheLimitAddsEmptyEntries) {
    // The limit itself is still allowed; with no pairs after the count, the entries are made up as
    // empty ones.
    write("^^^^^\r\n^^^^^\r\n" + QByteArray::number(SettingsFile::kMaxRecipientEntries) +
          "^\r\n0^0^0^0^\r\n\r\n");
    SettingsRecord r;
    EXPECT_EQ(loadError(r), "");
    EXPECT_EQ(r.recipients.size(), SettingsFile::kMaxRecipientEntries);
}

} // namespace
