// The AT dialogue against a modem on a pseudo-terminal (fixtures/fake_modem.py).
#include "alert/GsmModem.h"
#include "alert/PinRefusals.h"
#include "fixtures/FakeModem.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Numbers are kept as bare digits; the modem commands expected below carry the + in front, as in
// AT+CMGS="+359881234567".
const QString kFirst = QStringLiteral("359881234567");
const QString kSecond = QStringLiteral("359887654321");
// Every character here fits text mode, so tests that send it see their text back unencoded in the
// BODY lines.
const QString kText = QStringLiteral("OT: office  Link DOWN to 10.0.0.1");
// The exact handshake of a run that finds a registered modem with no PIN to give. Whole
// transcripts are compared with it, so adding, dropping or moving a command in the dialogue breaks
// those tests. AT+CEREG? has no place here, since AT+CREG? already answers for a registered modem.
const QStringList kPreamble = {QStringLiteral("CMD AT"), QStringLiteral("CMD ATE0"),
                               QStringLiteral("CMD AT+CMEE=1"), QStringLiteral("CMD AT+CPIN?"),
                               QStringLiteral("CMD AT+CREG?")};

// What one send() reported. While finished is false, outcomes is still empty because the signal
// has not come.
struct SendRun {
    QList<GsmModem::Outcome> outcomes;
    bool finished = false;
};

class GsmModemTest : public ::testing::Test {
protected:
    // Starts a new fake and points the fixture's modem at it; a second call replaces the earlier
    // fake. The device path is read after start(), and setSettings() comes last so that it passes
    // on the finished settings. A failed ASSERT here leaves this helper, not the test that called
    // it.
    void startModem(const QStringList& args) {
        fake = std::make_unique<FakeModem>(args);
        ASSERT_TRUE(fake->start()) << fake->error().toStdString();
        settings.device = fake->device();
        // The refusal file lies in the test's own temporary directory, so refusals outlive a
        // GsmModem object but not the test.
        settings.refusalFile = Dir.filePath(QStringLiteral("Netvigil.pin-refused"));
        modem.setSettings(settings);
    }

    SendRun send(const QStringList& numbers, const QString& text) {
        return send(modem, numbers, text);
    }
    // Takes the modem as an argument so that a test can send through a second GsmModem, standing
    // for a restarted program, under the same checks.
    static SendRun send(GsmModem& modem, const QStringList& numbers, const QString& text) {
        SendRun run;
        // The slot writes into the local run by reference. The connection is kept so that it can
        // be cut before run goes away; otherwise a later finished() from the same modem would
        // write into a dead object.
        const auto connection = QObject::connect(&modem, &GsmModem::finished,
                                                 [&run](const QList<GsmModem::Outcome>& outcomes) {
                                                     run.outcomes = outcomes;
                                                     run.finished = true;
                                                 });
        modem.send(numbers, text);
        EXPECT_FALSE(run.finished); // never from inside send()
        // EXPECT and not ASSERT, because a function that returns a value cannot use the ASSERT
        // macros. After a timeout the run comes back with finished false.
        EXPECT_TRUE(testfs::waitFor([&] { return run.finished; }));
        QObject::disconnect(connection);
        return run;
    }

    // Checks each outcome there is, not how many there are; tests where the count matters assert
    // the size first. With reasonPart left out, the reason check passes for any text, as every
    // string contains the empty one.
    static void expectAll(const SendRun& run, bool sent, const QString& reasonPart = {}) {
        for (const GsmModem::Outcome& o : run.outcomes) {
            EXPECT_EQ(o.sent, sent) << o.number.toStdString() << ": " << o.reason.toStdString();
            EXPECT_TRUE(o.reason.contains(reasonPart)) << o.reason.toStdString();
        }
    }

    QTemporaryDir Dir; // the program's directory
    // Members are destroyed in reverse order: the modem goes first, then the fake whose terminal
    // it talks to, and the directory last.
    std::unique_ptr<FakeModem> fake;
    ModemSettings settings;
    GsmModem modem;
};

TEST_F(GsmModemTest, TextModeForGsmAlphabetText) {
    startModem({});
    const SendRun run = send({kFirst, kSecond}, kText);
    ASSERT_EQ(run.outcomes.size(), 2);
    expectAll(run, true);
    EXPECT_EQ(run.outcomes[0].number, kFirst);
    EXPECT_EQ(run.outcomes[1].number, kSecond);
    // The handshake and the two mode commands run once for the whole list; after that each number
    // costs one AT+CMGS and one body, in the order given.
    EXPECT_EQ(fake->transcript(),
              (kPreamble + QStringList{QStringLiteral("CMD AT+CSCS=\"IRA\""),
                                       QStringLiteral("CMD AT+CMGF=1"),
                                       QStringLiteral("CMD AT+CMGS=\"+359881234567\""),
                                       QStringLiteral("BODY ") + kText,
                                       QStringLiteral("CMD AT+CMGS=\"+359887654321\""),
                                       QStringLiteral("BODY ") + kText}));
    EXPECT_FALSE(modem.busy());
}

// Cyrillic letters do not fit text mode, so the message goes as one hexadecimal PDU.
TEST_F(GsmModemTest, PduModeWithUcs2ForOtherText) {
    startModem({});
    const SendRun run = send({kFirst}, QStringLiteral("Връзка"));
    ASSERT_EQ(run.outcomes.size(), 1);
    expectAll(run, true);
    // The number 359881234567 travels with the digits of each pair swapped: 35 98 81 becomes 53 89
    // 18. Six letters of two bytes make 12, the 0C before the text. AT+CMGS counts the bytes after
    // the leading 00: 13 of header and 12 of text give 25.
    EXPECT_EQ(
        fake->transcript(),
        (kPreamble + QStringList{QStringLiteral("CMD AT+CMGF=0"), QStringLiteral("CMD AT+CMGS=25"),
                                 QStringLiteral("BODY 0001000C9153891832547600080C"
                                                "04120440044A0437043A0430")}));
}

// The text abc would fit text mode, so it is the modem's lack of IRA that forces the PDU. Three
// letters of two bytes give the length 06.
TEST_F(GsmModemTest, PduModeWhenTheModemHasNoIraCharacterSet) {
    startModem({QStringLiteral("--no-ira")});
    const SendRun run = send({kFirst}, QStringLiteral("abc"));
    expectAll(run, true);
    const QStringList t = fake->transcript();
    EXPECT_TRUE(t.contains(QStringLiteral("CMD AT+CMGF=0")));
    EXPECT_EQ(t.last(), QStringLiteral("BODY 0001000C91538918325476000806006100620063"));
}

TEST_F(GsmModemTest, CmsErrorFailsThatNumberOnlyWithItsMeaning) {
    // The fake refuses the first number alone, which shows that one refused message does not stop
    // the rest of the list.
    startModem(
        {QStringLiteral("--cms"), QStringLiteral("330"), QStringLiteral("--cms-number"), kFirst});
    const SendRun run = send({kFirst, kSecond}, kText);
    ASSERT_EQ(run.outcomes.size(), 2);
    EXPECT_FALSE(run.outcomes[0].sent);
    EXPECT_EQ(run.outcomes[0].reason,
              QStringLiteral("the modem refused AT+CMGS: +CMS ERROR: 330 (SMSC address unknown)"));
    EXPECT_EQ(run.outcomes[0].failure, GsmModem::Failure::Refused);
    EXPECT_TRUE(run.outcomes[1].sent) << run.outcomes[1].reason.toStdString();
    EXPECT_EQ(run.outcomes[1].failure, GsmModem::Failure::None);
}

TEST_F(GsmModemTest, SilenceIsNoAnswerAfterAFewTries) {
    startModem({QStringLiteral("--silent")});
    // Shortens the waits so that the test need not sit through the real ones; the reason quotes
    // the shortened time.
    modem.setTimeScale(0.05);
    const SendRun run = send({kFirst, kSecond}, kText);
    ASSERT_EQ(run.outcomes.size(), 2);
    expectAll(
        run, false,
        QStringLiteral("no answer from the modem on %1 within 0.1 s to AT").arg(fake->device()));
    EXPECT_EQ(run.outcomes[0].failure, GsmModem::Failure::NoAnswer);
    // Three tries of AT in all, not three for each number: once the modem is found silent, both
    // numbers fail with the same reason.
    EXPECT_EQ(fake->transcript(), QStringList(3, QStringLiteral("CMD AT")));
}

TEST_F(GsmModemTest, PinIsGivenWhenAskedAndNeverShown) {
    // The card has a serial number here, so the refusal can be kept for this card and this PIN.
    startModem({"--pin", "4711", "--iccid", "8935901990012345678"});

    // No PIN set: nothing is tried.
    SendRun run = send({kFirst}, kText);
    expectAll(run, false, QStringLiteral("the SIM card needs its PIN (set [modem] pin=)"));

    // A wrong one: refused once, with what to do and the tries the card has left.
    settings.pin = QStringLiteral("1234");
    // Changing settings alone does nothing to the modem; it must be handed over again after each
    // change.
    modem.setSettings(settings);
    run = send({kFirst}, kText);
    expectAll(run, false,
              "the SIM refused PIN ... (+CME ERROR: 16 (incorrect password)); enter the right one "
              "in [modem] pin=; 2 tries left");
    EXPECT_FALSE(run.outcomes[0].reason.contains(QStringLiteral("1234")));
    // Not again, by this object or a new one over the same directory (a restart, a reload,
    // the other program): three refusals would lock the card.
    run = send({kFirst}, kText);
    expectAll(run, false, QStringLiteral("refused PIN ... before and it is not sent again"));
    // A new object remembers nothing itself, so what holds it back must come from the refusal
    // file. Three more tries would use up the two that are left.
    for (int restart = 0; restart < 3; ++restart) {
        GsmModem again;
        again.setSettings(settings);
        run = send(again, {kFirst}, kText);
        expectAll(run, false, QStringLiteral("enter the right one in [modem] pin="));
    }
    // Counted over all the sends so far: the one that was refused. The filter ends in = so that
    // the AT+CPIN? queries do not count.
    EXPECT_EQ(fake->transcript().filter(QStringLiteral("AT+CPIN=")).size(), 1);
    // Kept owner-only, without the PIN.
    QFile kept(settings.refusalFile);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray text = kept.readAll();
    // One entry is one line: 64 characters and the newline.
    EXPECT_EQ(text.size(), 65);
    EXPECT_FALSE(text.contains("1234"));
    EXPECT_EQ(kept.permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    // The right one, once the setting changes.
    settings.pin = QStringLiteral("4711");
    // The kept refusal is for 1234, so it does not stop 4711 on the same card.
    GsmModem fixed;
    fixed.setSettings(settings);
    run = send(fixed, {kFirst}, kText);
    expectAll(run, true);
    EXPECT_TRUE(fake->transcript().contains(QStringLiteral("CMD AT+CPIN=\"4711\"")));
    // One body in the whole dialogue: none of the earlier sends got as far as a message.
    EXPECT_EQ(fake->bodies(), QStringList{kText});
}

// The file is never followed through a link: the refusal is then kept in memory only, and the
// line says it could not be remembered. The card's last try is said.
TEST_F(GsmModemTest, ARefusalIsNeverWrittenThroughALink) {
    startModem({"--pin", "4711", "--pin-tries", "1"});
    const QString target = Dir.filePath(QStringLiteral("elsewhere"));
    // The link points to a file that does not exist. Writing through it would create that file,
    // which is what the check on target looks for.
    ASSERT_TRUE(QFile::link(target, settings.refusalFile));
    settings.pin = QStringLiteral("1234");
    modem.setSettings(settings);
    SendRun run = send({kFirst}, kText);
    expectAll(run, false,
              QStringLiteral("no tries left: the card needs its PUK (the refusal could "
                             "not be remembered: "));
    EXPECT_FALSE(QFileInfo::exists(target));
    // The card now wants its PUK: that is said, and no PIN goes.
    run = send({kFirst}, kText);
    expectAll(run, false, QStringLiteral("the SIM card is not ready: SIM PUK"));
    // Still the one try from the first send; a card that asks for its PUK is given no PIN.
    EXPECT_EQ(fake->transcript().filter(QStringLiteral("AT+CPIN=")).size(), 1);
}

// The window and netvigild share the file: while the other holds its lock past the bound,
// whether the PIN was refused cannot be told, and it does not go.
TEST_F(GsmModemTest, APinIsNotSentWhileTheRefusalsCannotBeRead) {
    startModem({"--pin", "4711"});
    settings.pin = QStringLiteral("1234");
    modem.setSettings(settings);
    // The file does not exist yet, so it is created here. A flock belongs to the open file, not to
    // the process, so this descriptor shuts out the modem's own opening of the same file although
    // both are in one program.
    const int held = ::open(QFile::encodeName(settings.refusalFile).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    SendRun run = send({kFirst}, kText);
    expectAll(run, false,
              QStringLiteral("the PIN was not sent: whether the SIM refused it before cannot be "
                             "told now (%1 is locked by another program)")
                  .arg(settings.refusalFile));
    EXPECT_TRUE(fake->transcript().filter(QStringLiteral("AT+CPIN=")).isEmpty());
    // The card's serial number is empty because this fake was started without --iccid. A lock that
    // cannot be had gives Unknown, not a verdict that would let the PIN go.
    EXPECT_EQ(PinRefusals(settings.refusalFile).check({}, settings.pin),
              PinRefusals::Verdict::Unknown);
    EXPECT_EQ(PinRefusals(settings.refusalFile).record({}, settings.pin),
              settings.refusalFile + QStringLiteral(" is locked by another program"));

    // Let go: the next message tries the PIN once, and its refusal is kept.
    ::close(held);
    // Unknown was not remembered as a refusal: once the file can be read, the same modem object
    // tries the PIN.
    run = send({kFirst}, kText);
    expectAll(run, false, QStringLiteral("the SIM refused PIN ... (+CME ERROR: 16"));
    EXPECT_EQ(fake->transcript().filter(QStringLiteral("AT+CPIN=")).size(), 1);
    EXPECT_EQ(PinRefusals(settings.refusalFile).check({}, settings.pin),
              PinRefusals::Verdict::Refused);
}

// Programs recording at once each replace the file whole under its lock: every entry stays.
TEST(PinRefusalsTest, ProgramsRecordingAtOnceKeepEveryEntry) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("Netvigil.pin-refused"));
    constexpr int kWriters = 4;
    // The writers' shares together stay within kMaxEntries, so a missing entry means a lost update
    // and not one dropped for want of room.
    constexpr int kEach = PinRefusals::kMaxEntries / kWriters;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int w = 0; w < kWriters; ++w) {
        auto p = std::make_unique<QProcess>();
        // Each writer gets its own serial number prefix, 890- for writer 0 and 891- for writer 1,
        // so no two record the same entry.
        p->start(QStringLiteral(NV_PIN_REFUSALS_WRITER),
                 {file, QStringLiteral("89%1-").arg(w), QString::number(kEach)});
        ASSERT_TRUE(p->waitForStarted());
        writers.push_back(std::move(p));
    }
    for (auto& p : writers) {
        // Waits for a whole line, or until 30 seconds bring nothing new. All writers must report
        // ready before any is told to go, or the first could be done before the last has started.
        while (!p->canReadLine() && p->waitForReadyRead(30000)) {
        }
        ASSERT_EQ(p->readLine().trimmed(), "ready") << p->readAllStandardError().toStdString();
    }
    // Handed over at once (QProcess would otherwise write each only while waited on).
    for (auto& p : writers) {
        p->write("go\n");
        ASSERT_TRUE(p->waitForBytesWritten());
    }
    for (auto& p : writers) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    // A fresh object reads the result back from the file, rebuilding each serial number from
    // prefix and index, such as 890-0.
    const PinRefusals kept(file);
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(kept.check(QStringLiteral("89%1-%2").arg(w).arg(i), QStringLiteral("1234")),
                      PinRefusals::Verdict::Refused)
                << w << "/" << i;
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    // One line for each entry: fewer would mean that one writer replaced the file without
    // another's entries.
    EXPECT_EQ(text.readAll().count('\n'), kWriters * kEach);
    // Replaced, never left behind: only the file itself in the directory.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Netvigil.pin-refused")});
}

TEST_F(GsmModemTest, NoRegistrationIsSaid) {
    startModem({QStringLiteral("--registration"), QStringLiteral("3")});
    const SendRun run = send({kFirst}, kText);
    expectAll(run, false,
              QStringLiteral("the modem is not registered to a network (+CEREG: 0,3: "
                             "registration denied)"));
    // An unregistered modem is found out before any message text is handed to it.
    EXPECT_TRUE(fake->bodies().isEmpty());
}

TEST_F(GsmModemTest, SearchingIsWaitedForWithinABound) {
    startModem({QStringLiteral("--searching"), QStringLiteral("2"), QStringLiteral("--no-eps")});
    modem.setTimeScale(0.05);
    SendRun run = send({kFirst}, kText);
    expectAll(run, true);
    // Two answers of searching and then the registered one make three queries.
    EXPECT_EQ(fake->transcript().filter(QStringLiteral("AT+CREG?")).size(), 3);

    // This modem never stops searching, so the wait has to end by its own bound. With --no-eps the
    // reason quotes +CREG, where the test above gets +CEREG.
    FakeModem never(
        {QStringLiteral("--registration"), QStringLiteral("2"), QStringLiteral("--no-eps")});
    ASSERT_TRUE(never.start());
    settings.device = never.device();
    modem.setSettings(settings);
    run = send({kFirst}, kText);
    expectAll(run, false,
              QStringLiteral("the modem is not registered to a network (+CREG: 0,2: searching)"));
}

TEST_F(GsmModemTest, AFloodingModemIsCutOff) {
    const struct {
        const char* flood;
        const char* reason;
    } cases[] = {
        {"lines", "the modem sent more than 32 lines in answer to AT+CREG?"},
        {"line", "the modem sent a line of more than 256 bytes"},
    };
    for (const auto& c : cases) {
        // Each round starts a new fake and points the same modem object at it, so the second case
        // also shows that the modem works on after a flood.
        startModem({QStringLiteral("--flood"), QLatin1String(c.flood)});
        const SendRun run = send({kFirst, kSecond}, kText);
        ASSERT_EQ(run.outcomes.size(), 2);
        expectAll(run, false, QLatin1String(c.reason));
        // The second number fails as Flood too: the cut-off ends the whole send, not just the
        // message in hand.
        EXPECT_EQ(run.outcomes[1].failure, GsmModem::Failure::Flood);
    }
}

TEST_F(GsmModemTest, ADeviceThatCannotOpenAndBadNumbers) {
    // No fake is running yet; startModem() below puts a working device in place of this path.
    settings.device = QStringLiteral("/nonexistent/ttyUSB9");
    modem.setSettings(settings);
    SendRun run = send({kFirst}, kText);
    expectAll(run, false, QStringLiteral("cannot open the modem /nonexistent/ttyUSB9: "));
    EXPECT_EQ(run.outcomes[0].failure, GsmModem::Failure::Open);

    startModem({});
    // The bad number fails by itself and keeps its place in the outcomes, while the good one after
    // it is still sent.
    run = send({QStringLiteral("12ab"), kFirst}, kText);
    ASSERT_EQ(run.outcomes.size(), 2);
    EXPECT_EQ(
        run.outcomes[0].reason,
        QStringLiteral("12ab is not a phone number in international form (+ and 7 to 15 digits)"));
    EXPECT_EQ(run.outcomes[0].failure, GsmModem::Failure::Number);
    EXPECT_TRUE(run.outcomes[1].sent);
}

TEST_F(GsmModemTest, ASendDuringASendWaitsAndFollows) {
    startModem({});
    int finished = 0;
    // Counts the signals for all three sends. The fixture's send() would not do here, since it
    // waits for each one to end.
    QObject::connect(&modem, &GsmModem::finished, [&] { ++finished; });
    modem.send({kFirst}, QStringLiteral("one"));
    modem.send({kFirst}, QStringLiteral("two"));
    modem.send({kSecond}, QStringLiteral("three")); // replaces "two"
    // Two signals for three sends: the replaced message gets no finished() of its own.
    ASSERT_TRUE(testfs::waitFor([&] { return finished == 2; }));
    EXPECT_EQ(fake->bodies(), (QStringList{QStringLiteral("one"), QStringLiteral("three")}));
}

TEST_F(GsmModemTest, AbortDropsTheSendAndTheWaitingOne) {
    startModem({});
    int finished = 0;
    QObject::connect(&modem, &GsmModem::finished, [&] { ++finished; });
    modem.send({kFirst}, QStringLiteral("one"));
    modem.send({kFirst}, QStringLiteral("two"));
    modem.abort();
    // Checked at once, with no waiting between: abort() has cleared both sends by the time it
    // returns.
    EXPECT_FALSE(modem.busy());
    // The next send is served alone, and is the only one heard of.
    const SendRun run = send({kSecond}, QStringLiteral("three"));
    expectAll(run, true);
    // The counter has been connected since before the first send, so 1 shows that neither aborted
    // send gave a signal, even late.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(fake->bodies(), QStringList{QStringLiteral("three")});
}

} // namespace
