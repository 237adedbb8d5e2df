// The window's "SMS Alert" group: the recipient list's handlers, Activate, and whole alerts
// against a real SMTP server with their result lines in the event list and the log.
#include "BuildConfig.h"
#include "alert/AlertSettings.h"
#include "alert/SmsAlertPanel.h"
#include "app/Form1.h"
#include "app/MonitorBinding.h"
#include "app/TCheckListBox.h"
#include "app/TMemo.h"
#include "fixtures/AiosmtpdServer.h"
#include "monitor/MonitorSession.h"
#include "platform/Clock.h"
#include "platform/MaskedInputQuery.h"
#include "platform/Timestamp.h"
#include "smtp/AsyncSocket.h"
#include "smtp/GmtDate.h"
#include "smtp/SmtpTestSupport.h"
#include "support/FixedClock.h"
#include "support/MessageBoxRecorder.h"
#include "support/TestFiles.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Takes the place of the browser. QDesktopServices calls the handler by name through Qt's
// meta-object, hence Q_OBJECT and the slot, and the .moc include further down because the class is
// declared in a source file.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

QString At(const QString& number) {
    return number + "@" + BuildConfig::kSmsGatewayDomain;
}

class SmsWindowTest : public ::testing::Test {
protected:
    // Each prompt is recorded as four strings: title, label, the text it starts with, and whether
    // typing is shown. The tests read them by position, 0 to 3.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Clock::setCurrent(&clock);
        PromptAutomation::setObserver([this](const PromptDialog& p) {
            prompts << QStringList{
                p.dialog->windowTitle(), p.label->text(), p.edit->text(),
                QString(p.edit->echoMode() == QLineEdit::Normal ? "plain" : "masked")};
        });
    }
    // The observer captures this and the global clock points into the fixture, so both are taken
    // away before the members are destroyed. Unused answers are thrown out, or the next test's
    // prompt would take them.
    void TearDown() override {
        PromptAutomation::setObserver(nullptr);
        PromptAutomation::clearAnswers();
        Clock::setCurrent(nullptr);
        QDir::setCurrent(savedDir);
    }

    // Puts the check mark in front of each row's text, so a single comparison covers text, order
    // and marks.
    QStringList Items(const TForm1& f) const {
        QStringList out;
        for (int i = 0; i < f.chLstBox_gsm->count(); ++i)
            out << (f.chLstBox_gsm->checked(i) ? "[x] " : "[ ] ") + f.chLstBox_gsm->itemText(i);
        return out;
    }

    // Keeps the lines of the event list that contain "SMS", so other entries do not disturb the
    // counts the tests wait for.
    QStringList ResultLines(const TForm1& f) const {
        QStringList out;
        for (const auto& l : f.Memo1->lines())
            if (l.contains("SMS"))
                out << l;
        return out;
    }

    // Empty when the file cannot be opened, so a missing log fails the contains checks.
    QByteArray Log() const {
        QFile f(dir.filePath("Netvigil.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A started window whose "SMS Alert" group points at port `port` of 127.0.0.1.
    void Prepare(TForm1& f, quint16 port, const QList<QPair<QString, bool>>& items) {
        // Set before FormCreate, so that the window works with its log and settings inside the
        // test's own folder.
        f.ExeDir = dir.path();
        f.FormCreate(&f);
        // A fatal assertion returns from the function it stands in, which is why Prepare has to
        // return void.
        ASSERT_FALSE(f.StartFailed);
        f.ed_host->setText("127.0.0.1");
        f.ed_port->setText(QString::number(port));
        f.ed_from->setText("Office");
        f.ed_smstext->setText("Link down");
        for (const auto& [text, checked] : items)
            f.chLstBox_gsm->setChecked(f.chLstBox_gsm->addItem(text), checked);
    }

    QString savedDir = QDir::currentPath();
    QTemporaryDir dir;
    // Stands still, so a time stamp or Date header worked out in a test equals the one the program
    // wrote earlier.
    FixedClock clock{QDateTime(QDate(2026, 5, 4), QTime(3, 2, 1))};
    MessageBoxRecorder boxes;
    QList<QStringList> prompts;
};

TEST_F(SmsWindowTest, RecipientListIsEditedThroughThePrompt) {
    TForm1 f;
    auto* list = f.chLstBox_gsm;
    const QString caption = "Add GSM number";
    const QString prompt = "Enter GSM number in Format: 35988xxxxxxx ";
    // The steps share one window and build on each other: the rows, marks and selection that one
    // leaves are the start of the next, so they cannot be reordered or run singly. selected is
    // compared when it is 0 or more; -1 means no check.
    struct Step {
        const char* name;
        std::function<void()> act;
        QStringList items;
        QStringList boxes;
        int prompts;
        int selected;
    };
    const Step steps[] = {
        {"add a number",
         [&] {
             // The answer is queued first because the prompt opens and is answered inside click().
             PromptAutomation::queueAnswer("359881111111");
             f.btn_add->click();
         },
         {"[ ] 359881111111"},
         {},
         1,
         -1},
        {"add a wrong prefix",
         [&] {
             // A wrong prefix gives one box and leaves the list as it was; the prompt count of 1
             // shows that the question is not asked again.
             PromptAutomation::queueAnswer("12345");
             f.btn_add->click();
         },
         {"[ ] 359881111111"},
         {"Invalid GSM Number!"},
         1,
         -1},
        {"add cancelled",
         [&] {
             PromptAutomation::queueCancel();
             f.btn_add->click();
         },
         {"[ ] 359881111111"},
         {},
         1,
         -1},
        {"the prefix alone passes",
         [&] {
             // The check looks at the prefix and not at the length, so five characters are enough.
             PromptAutomation::queueAnswer("35988");
             f.btn_add->click();
         },
         {"[ ] 359881111111", "[ ] 35988"},
         {},
         1,
         -1},
        {"change with nothing selected",
         [&] { f.btn_change->click(); },
         {"[ ] 359881111111", "[ ] 35988"},
         {},
         0,
         -1},
        {"change keeps place, check mark and selection",
         [&] {
             // Mark and selection are set on row 0 beforehand to show that a change replaces the
             // text alone. Text after the number is accepted as part of the item.
             list->setChecked(0, true);
             list->setItemIndex(0);
             PromptAutomation::queueAnswer("359882222222 John");
             f.btn_change->click();
         },
         {"[x] 359882222222 John", "[ ] 35988"},
         {},
         1,
         0},
        {"change to a wrong prefix",
         [&] {
             PromptAutomation::queueAnswer("0888");
             f.btn_change->click();
         },
         {"[x] 359882222222 John", "[ ] 35988"},
         {"Invalid GSM Number!"},
         1,
         0},
        {"delete with nothing selected",
         [&] {
             // Clears the selection left by the changes above; the click then removes nothing and
             // asks nothing.
             list->setItemIndex(-1);
             f.btn_del->click();
         },
         {"[x] 359882222222 John", "[ ] 35988"},
         {},
         0,
         -1},
        {"delete the selected item at once",
         [&] {
             list->setItemIndex(1);
             f.btn_del->click();
         },
         {"[x] 359882222222 John"},
         {},
         0,
         -1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Both recorders add up, so they are emptied to make the counts those of one step.
        prompts.clear();
        boxes.shown.clear();
        s.act();
        EXPECT_EQ(Items(f), s.items);
        EXPECT_EQ(boxes.texts(), s.boxes);
        EXPECT_EQ(prompts.size(), s.prompts);
        // A leftover answer would mean that the click opened no prompt, and a later step would
        // take it.
        EXPECT_EQ(PromptAutomation::pendingAnswers(), 0);
        if (s.selected >= 0) {
            EXPECT_EQ(list->ItemIndex(), s.selected);
        }
        for (const auto& p : prompts) {
            EXPECT_EQ(p.at(0), caption);
            EXPECT_EQ(p.at(1), prompt);
            EXPECT_EQ(p.at(3), "plain");
        }
    }
}

TEST_F(SmsWindowTest, DeleteLeavesNothingSelectedSoASecondClickDeletesNothing) {
    TForm1 f;
    for (const char* n : {"359881111111", "359882222222", "359883333333"})
        f.chLstBox_gsm->addItem(n);
    f.chLstBox_gsm->setItemIndex(0);
    f.btn_del->click();
    // Qt can move the current row to a neighbour when a row is removed; the second click would
    // then delete a number nobody chose. Current row and highlighted items are both checked, since
    // a list view keeps them apart.
    EXPECT_EQ(f.chLstBox_gsm->ItemIndex(), -1);
    EXPECT_TRUE(f.chLstBox_gsm->selectedItems().isEmpty());
    f.btn_del->click();
    EXPECT_EQ(f.chLstBox_gsm->items(), (QStringList{"359882222222", "359883333333"}));
}

TEST_F(SmsWindowTest, ChangeStartsFromTheItemsTextAndAddFromNothing) {
    TForm1 f;
    f.chLstBox_gsm->addItem("359883333333");
    f.chLstBox_gsm->setItemIndex(0);
    // Cancelling closes the prompt without a change; what counts is the starting text that the
    // observer noted at position 2.
    PromptAutomation::queueCancel();
    f.btn_change->click();
    PromptAutomation::queueCancel();
    f.btn_add->click();
    ASSERT_EQ(prompts.size(), 2);
    EXPECT_EQ(prompts.at(0).at(2), "359883333333");
    EXPECT_EQ(prompts.at(1).at(2), "");
}

TEST_F(SmsWindowTest, ActivateOpensTheOperatorsPage) {
    UrlRecorder recorder;
    const QUrl page(QString::fromUtf8(BuildConfig::kSmsActivationUrl));
    // Until unsetUrlHandler, addresses with the page's scheme go to the recorder, so the click
    // opens no browser. The handler is removed while the recorder still exists.
    QDesktopServices::setUrlHandler(page.scheme(), &recorder, "open");
    TForm1 f;
    f.btn_sms2email->click();
    QDesktopServices::unsetUrlHandler(page.scheme());
    EXPECT_EQ(recorder.opened, QList<QUrl>{page});
}

TEST_F(SmsWindowTest, AlertToTwoCheckedNumbersArrivesAsTwoExactMessages) {
    const QString a = "359881111111", b = "359882222222", c = "359883333333";
    AiosmtpdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    TForm1 f;
    // One item carries a name after its number and the middle one is unchecked: the name must not
    // reach the address, and b must get no mail.
    Prepare(f, server.port(), {{a + " Ann", true}, {b, false}, {c, true}});
    // The trigger as the monitor raises it at the tick that reaches the SMS delay.
    emit f.Session->Monitor().SmsAlertDue();
    // The window's lines and the server's record are filled separately, so each is waited for.
    ASSERT_TRUE(testfs::waitFor([&] { return ResultLines(f).size() == 2; }));
    ASSERT_TRUE(server.waitForMessages(2));

    const QString sentA = "SMS send to " + At(a) + " !", sentC = "SMS send to " + At(c) + " !";
    EXPECT_EQ(ResultLines(f), (QStringList{Timestamp::line(sentA), Timestamp::line(sentC)}));
    const QByteArray log = Log();
    EXPECT_TRUE(log.contains(Timestamp::line(sentA).toUtf8() + "\r\n")) << log.constData();
    EXPECT_TRUE(log.contains(Timestamp::line(sentC).toUtf8() + "\r\n")) << log.constData();

    const auto messages = server.messages();
    ASSERT_EQ(messages.size(), 2);
    const QString numbers[] = {a, c};
    for (int i = 0; i < 2; ++i) {
        const auto& m = messages.at(i);
        const QString to = At(numbers[i]);
        EXPECT_EQ(m.helo, TAsyncSocket::LocalHostName());
        EXPECT_EQ(m.mailFrom, "<>"); // the null sender, as aiosmtpd records it
        EXPECT_EQ(m.rcptTos, QStringList{to});
        // Compared byte for byte: header order, CR LF line ends and the blank line before the
        // body. The Date comes from the fixed clock, so it can be matched exactly.
        EXPECT_EQ(m.wire, "To: " + to.toLatin1() +
                              "\r\n"
                              "Mime-Version: 1.0\r\n"
                              "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
                              "Date: " +
                              GmtDateText(clock.now()).toLatin1() +
                              "\r\n"
                              "X-Mailer: Netvigil SMTP Component V1.0\r\n"
                              "\r\n"
                              "OT: Office  Link down\r\n");
    }
    EXPECT_FALSE(f.SmtpClient->Connected());
    // The list holds the numbers cut to twelve characters, without the name.
    EXPECT_EQ(f.Session->Alert().SmsList(), (QStringList{a, c}));
    EXPECT_EQ(f.Session->Alert().SmsText(), "OT: Office  Link down");
}

TEST_F(SmsWindowTest, FailuresGiveErrorLinesInListOrder) {
    const QString a = "359881111111", b = "359882222222";
    struct Case {
        const char* name;
        bool serverUp;
        QStringList results;
        int messages;
    };
    const Case cases[] = {
        {"first refused at RCPT TO, second sent",
         true,
         {"Error! SMS to " + At(a) + " not send !", "SMS send to " + At(b) + " !"},
         1},
        {"server unreachable",
         false,
         {"Error! SMS to " + At(a) + " not send !", "Error! SMS to " + At(b) + " not send !"},
         0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        QTemporaryDir own;
        QDir::setCurrent(savedDir);
        // Built in both cases but started in the first alone; At(a) is the one address it is told
        // to refuse.
        AiosmtpdServer server({"--reject-rcpt", At(a)});
        quint16 port = 0;
        if (k.serverUp) {
            ASSERT_TRUE(server.start()) << server.error().toStdString();
            port = server.port();
        } else {
            // Listening without a port lets the system pick a free one. probe closes at the end of
            // the block, so nothing listens there and the connection fails.
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        TForm1 f;
        f.ExeDir = own.path();
        f.FormCreate(&f);
        f.ed_host->setText("127.0.0.1");
        f.ed_port->setText(QString::number(port));
        for (const auto& n : {a, b})
            f.chLstBox_gsm->setChecked(f.chLstBox_gsm->addItem(n), true);
        f.StartSmsAlert();
        ASSERT_TRUE(testfs::waitFor([&] { return ResultLines(f).size() == k.results.size(); }));
        QStringList expected;
        for (const auto& r : k.results)
            expected << Timestamp::line(r);
        EXPECT_EQ(ResultLines(f), expected);
        if (k.serverUp) {
            ASSERT_TRUE(server.waitForMessages(k.messages));
            EXPECT_EQ(server.messages().size(), k.messages);
        }
        // The log lies in own, which is deleted at the end of the pass, so the file is closed
        // first.
        f.Session->Log().close();
    }
}

TEST_F(SmsWindowTest, AnEmptyServerNameGivesErrorLinesAndTheTickGoesOn) {
    TForm1 f;
    Prepare(f, 25, {{"359881111111", true}, {"359882222222", true}});
    // Emptied after Prepare, which fills in a valid address. The failure must stay inside the
    // alert: a line for each number, the second included, and no message box.
    f.ed_host->setText("");
    boxes.shown.clear();
    emit f.Session->Monitor().SmsAlertDue();
    ASSERT_TRUE(testfs::waitFor([&] { return ResultLines(f).size() == 2; }));
    EXPECT_TRUE(
        ResultLines(f).at(0).endsWith("Error! SMS to " + At("359881111111") + " not send !"));
    EXPECT_TRUE(boxes.shown.isEmpty()); // no general error report
}

} // namespace

#include "SmsWindowTest.moc"

TEST_F(SmsWindowTest, MalformedConfGivesOneLineDefaultsAndIsKeptAside) {
    // The length is given because the data contains a zero byte, where a plain C string would end:
    // 7 + 13 + 2 = 22 bytes. The security line in front is well formed, so the defaults expected
    // below show that nothing from a bad file is used.
    const QByteArray junk("[smtp]\nsecurity=tls\n\0\x02", 22);
    testfs::write(dir.filePath("Netvigil.conf"), junk);
    TForm1 f;
    f.ExeDir = dir.path();
    f.FormCreate(&f);
    ASSERT_FALSE(f.StartFailed);
    const QString line = "Netvigil.conf: binary data; defaults used (the file is kept as "
                         "Netvigil.conf.bad)";
    EXPECT_EQ(f.Memo1->lines().filter("Netvigil.conf").size(), 1);
    EXPECT_TRUE(f.Memo1->lines().contains(Timestamp::line(line)));
    EXPECT_TRUE(Log().contains(line.toUtf8()));
    EXPECT_EQ(testfs::read(dir.filePath("Netvigil.conf.bad")), junk);
    EXPECT_EQ(f.Session->Alert().Settings(), AlertSettings{});
}

TEST_F(SmsWindowTest, SaveWritesNetvigilConfBesideTheIniWithTheLoginScrambled) {
    // There is no password yet; the [history] section is there to see whether a save keeps it.
    testfs::write(dir.filePath("Netvigil.conf"),
                  "[smtp]\nuser=bob\ntimeout=30\n[alerts]\nrepeat_minutes=5\n[history]\nkeep=1\n");
    TForm1 f;
    f.ExeDir = dir.path();
    f.FormCreate(&f);
    EXPECT_EQ(f.Session->Alert().Settings().user, "bob");
    EXPECT_EQ(f.Session->Alert().Settings().repeatMinutes, 5);
    AlertSettings s = f.Session->Alert().Settings();
    s.password = "TopSecret";
    s.write(f.Session->Conf()); // as the Alerts dialog's Ok does
    f.ApplyAlertSettings();
    f.btn_saveClick(f.btn_save);
    const QByteArray conf = testfs::read(dir.filePath("Netvigil.conf"));
    EXPECT_FALSE(conf.contains("TopSecret"));
    EXPECT_TRUE(conf.contains("keep=1")); // another section's keys survive
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Keeps the group and other bits alone, so a right left to either fails the check; the owner's
    // rights are not tested.
    EXPECT_FALSE(QFile::permissions(dir.filePath("Netvigil.conf")) & others);
    EXPECT_TRUE(QFile::exists(dir.filePath("Netvigil.ini")));
    TForm1 g;
    // A second window reads the settings anew, which shows that the scrambled password can be
    // turned back into its text.
    g.LoadSettings();
    EXPECT_EQ(g.Session->Alert().Settings().password, "TopSecret");
}

TEST_F(SmsWindowTest, DefaultConfKeepsTheDesignedExchange) {
    // A Netvigil.conf holding only defaults changes nothing on the wire.
    AlertSettings defaults;
    ConfFile conf;
    defaults.write(conf);
    // Saved before Prepare, so the file is already there when FormCreate runs.
    conf.save(dir.filePath("Netvigil.conf"));
    AiosmtpdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    TForm1 f;
    Prepare(f, server.port(), {{"359881111111", true}});
    f.StartSmsAlert();
    ASSERT_TRUE(server.waitForMessages(1));
    const auto m = server.messages().at(0);
    EXPECT_EQ(m.helo, TAsyncSocket::LocalHostName());
    EXPECT_TRUE(m.authLogin.isEmpty());
}

TEST_F(SmsWindowTest, RecoveryMessageBytes) {
    AiosmtpdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    TForm1 f;
    Prepare(f, server.port(), {{"359881111111", true}});
    AlertSettings s;
    s.onRecovery = true;
    f.Session->Alert().SetSettings(s);
    f.Session->Channels().setOnRecovery(true);
    // The monitor's news, at the fixed clock's time, through the alert policy.
    emit f.Session->Monitor().LinkWentDown("10.9.8.7");
    emit f.Session->Monitor().SmsAlertDue();
    ASSERT_TRUE(server.waitForMessages(1));
    ASSERT_TRUE(testfs::waitFor([&] { return !f.Session->Alert().Running(); }));
    // The clock stands still: an outage of 00:00:00.
    emit f.Session->Monitor().LinkCameUp("10.9.8.7");
    ASSERT_TRUE(server.waitForMessages(2));
    const QString to = At("359881111111");
    EXPECT_EQ(server.messages().at(1).wire,
              "To: " + to.toLatin1() +
                  "\r\n"
                  "Mime-Version: 1.0\r\n"
                  "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
                  "Date: " +
                  GmtDateText(clock.now()).toLatin1() +
                  "\r\n"
                  "X-Mailer: Netvigil SMTP Component V1.0\r\n"
                  "\r\n"
                  "OT: Office  Link UP to 10.9.8.7 after 00:00:00\r\n");
    EXPECT_EQ(server.messages().at(1).helo, TAsyncSocket::LocalHostName());
}
