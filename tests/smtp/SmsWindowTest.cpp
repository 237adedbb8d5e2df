// The window's "SMS Alert" group: the recipient list's handlers, Activate, and whole alerts
// against a real SMTP server with their result lines in the event list and the log.
#include "BuildConfig.h"
#include "app/Form1.h"
#include "app/MonitorBinding.h"
#include "app/TCheckListBox.h"
#include "app/TMemo.h"
#include "fixtures/AiosmtpdServer.h"
#include "platform/Clock.h"
#include "platform/MaskedInputQuery.h"
#include "platform/Timestamp.h"
#include "smtp/AsyncSocket.h"
#include "smtp/GmtDate.h"
#include "smtp/SmtpTestSupport.h"
#include "support/MessageBoxRecorder.h"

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

// Time stands still at one moment, so the Date header of a message can be compared as exact text.
class FixedClock : public Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 5, 4), QTime(3, 2, 1)); }
};

// QDesktopServices calls its handler by slot name, so this has to be a QObject with a real slot.
// Being declared in a source file, it also needs the .moc include at the end.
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
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Clock::setCurrent(&clock);
        // Each prompt is stored as title, label, preset text and echo mode, in that order; the
        // tests read them by index 0 to 3. The values are taken while the dialog exists, since the
        // pointers are of no use later.
        PromptAutomation::setObserver([this](const PromptDialog& p) {
            prompts << QStringList{
                p.dialog->windowTitle(), p.label->text(), p.edit->text(),
                QString(p.edit->echoMode() == QLineEdit::Normal ? "plain" : "masked")};
        });
    }
    // The observer, queued answers, clock and working directory are shared by the whole process.
    // The observer captures this fixture and the clock is its member, so both must be unhooked
    // before the fixture is destroyed.
    void TearDown() override {
        PromptAutomation::setObserver(nullptr);
        PromptAutomation::clearAnswers();
        Clock::setCurrent(nullptr);
        QDir::setCurrent(savedDir);
    }

    // Renders each row as check mark plus text, for example "[x] 359882222222 John", so one
    // comparison covers order, text and checked state.
    QStringList Items(const TForm1& f) const {
        QStringList out;
        for (int i = 0; i < f.chLstBox_gsm->count(); ++i)
            out << (f.chLstBox_gsm->checked(i) ? "[x] " : "[ ] ") + f.chLstBox_gsm->itemText(i);
        return out;
    }

    // Both the success and the error lines contain "SMS", so this filter keeps them and drops
    // event lines about other things.
    QStringList ResultLines(const TForm1& f) const {
        QStringList out;
        for (const auto& l : f.Memo1->lines())
            if (l.contains("SMS"))
                out << l;
        return out;
    }

    // A log that cannot be opened reads as empty, which makes the caller's contains check fail
    // with a readable message.
    QByteArray Log() const {
        QFile f(dir.filePath("Netvigil.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A started window whose "SMS Alert" group points at port `port` of 127.0.0.1.
    void Prepare(TForm1& f, quint16 port, const QList<QPair<QString, bool>>& items) {
        // The directory is set before FormCreate runs, and Log looks for the log file in that same
        // place.
        f.ExeDir = dir.path();
        f.FormCreate(&f);
        // ASSERT returns only from this helper. The calling test carries on, with the group's
        // fields not yet filled in.
        ASSERT_FALSE(f.StartFailed);
        f.ed_host->setText("127.0.0.1");
        f.ed_port->setText(QString::number(port));
        f.ed_from->setText("Office");
        f.ed_smstext->setText("Link down");
        for (const auto& [text, checked] : items)
            f.chLstBox_gsm->setChecked(f.chLstBox_gsm->addItem(text), checked);
    }

    // Read while the fixture is being built, so it holds the directory from before any window was
    // created.
    QString savedDir = QDir::currentPath();
    QTemporaryDir dir;
    FixedClock clock;
    MessageBoxRecorder boxes;
    QList<QStringList> prompts;
};

TEST_F(SmsWindowTest, RecipientListIsEditedThroughThePrompt) {
    // All steps work on this one window, and each starts from the list the step before it left.
    // Moving or removing a step changes what the later ones must expect.
    TForm1 f;
    auto* list = f.chLstBox_gsm;
    const QString caption = "Add GSM number";
    const QString prompt = "Enter GSM number in Format: 35988xxxxxxx ";
    // The items, boxes and prompts are what must hold right after act. A negative selected means
    // that the step makes no claim about the selection.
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
             PromptAutomation::queueAnswer("359881111111");
             f.btn_add->click();
         },
         {"[ ] 359881111111"},
         {},
         1,
         -1},
        {"add a wrong prefix",
         [&] {
             // The answer does not start with 35988, so a message box appears and the list stays
             // as it was.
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
             // Only the start of the answer is checked, not its length, so five digits are enough
             // to be added.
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
             // The first row is checked and selected beforehand to show that a change replaces
             // only its text. The answer also carries a name after the number, which stays in the
             // item.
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
             // The step before left row 0 selected, so the selection has to be cleared first.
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
        // Prompts and boxes are collected over the whole test, so they are emptied here to count
        // for this step alone.
        prompts.clear();
        boxes.shown.clear();
        s.act();
        EXPECT_EQ(Items(f), s.items);
        EXPECT_EQ(boxes.texts(), s.boxes);
        EXPECT_EQ(prompts.size(), s.prompts);
        // An answer left in the queue would be taken by the next step's prompt and make that one
        // fail instead.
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
    // Deleting row 0 moves 359882222222 up into its place. If the selection stayed on row 0, the
    // second click would delete that number too; with -1 two rows remain.
    f.chLstBox_gsm->setItemIndex(0);
    f.btn_del->click();
    EXPECT_EQ(f.chLstBox_gsm->ItemIndex(), -1);
    EXPECT_TRUE(f.chLstBox_gsm->selectedItems().isEmpty());
    f.btn_del->click();
    EXPECT_EQ(f.chLstBox_gsm->items(), (QStringList{"359882222222", "359883333333"}));
}

TEST_F(SmsWindowTest, ChangeStartsFromTheItemsTextAndAddFromNothing) {
    TForm1 f;
    f.chLstBox_gsm->addItem("359883333333");
    f.chLstBox_gsm->setItemIndex(0);
    // Both prompts are cancelled, because only their preset text, index 2 of each record, is of
    // interest.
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
    // Taking over the page's scheme sends the URL to the recorder instead of a browser. The
    // handler is removed again before the recorder goes out of scope, as it is registered for the
    // whole process.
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
    // Of three rows, the first and third are checked, so b must get nothing. The name after the
    // first number must not reach the address.
    Prepare(f, server.port(), {{a + " Ann", true}, {b, false}, {c, true}});
    // The trigger as the monitor raises it at the tick that reaches the SMS delay.
    emit f.Monitor->Core().SmsAlertDue();
    // The window's lines and the server's messages are awaited separately, since they are gathered
    // on the two ends of the connection.
    ASSERT_TRUE(WaitUntil([&] { return ResultLines(f).size() == 2; }));
    ASSERT_TRUE(server.waitForMessages(2));

    const QString sentA = "SMS send to " + At(a) + " !", sentC = "SMS send to " + At(c) + " !";
    EXPECT_EQ(ResultLines(f), (QStringList{Timestamp::line(sentA), Timestamp::line(sentC)}));
    const QByteArray log = Log();
    // In the log the line is UTF-8 and ends in CR LF, whereas the event list holds the bare text.
    EXPECT_TRUE(log.contains(Timestamp::line(sentA).toUtf8() + "\r\n")) << log.constData();
    EXPECT_TRUE(log.contains(Timestamp::line(sentC).toUtf8() + "\r\n")) << log.constData();

    const auto messages = server.messages();
    ASSERT_EQ(messages.size(), 2);
    const QString numbers[] = {a, c};
    // Messages are matched by position, so this also fixes the sending order: a first, then c.
    for (int i = 0; i < 2; ++i) {
        const auto& m = messages.at(i);
        const QString to = At(numbers[i]);
        EXPECT_EQ(m.helo, TAsyncSocket::LocalHostName());
        EXPECT_EQ(m.mailFrom, "<>"); // the null sender, as aiosmtpd records it
        EXPECT_EQ(m.rcptTos, QStringList{to});
        // The whole message is compared, so one header more, fewer or in another place fails. The
        // only parts that differ between the two are the recipient's address.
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
    // The list keeps the bare number even though the row said "359881111111 Ann", and the
    // unchecked number is absent.
    EXPECT_EQ(f.SmsList, (QStringList{a, c}));
    EXPECT_EQ(f.SmsText, "OT: Office  Link down");
}

TEST_F(SmsWindowTest, FailuresGiveErrorLinesInListOrder) {
    const QString a = "359881111111", b = "359882222222";
    // The messages field counts what the server must have accepted, which is 1 when one of the two
    // recipients is refused.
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
        // Each case gets its own directory and so its own log. It is declared before the window,
        // so it outlives it.
        QTemporaryDir own;
        QDir::setCurrent(savedDir);
        // The server is told to refuse only the first number. In the unreachable case it is built
        // but not started.
        AiosmtpdServer server({"--reject-rcpt", At(a)});
        quint16 port = 0;
        if (k.serverUp) {
            ASSERT_TRUE(server.start()) << server.error().toStdString();
            port = server.port();
        } else {
            // Listening briefly finds a free port number. The probe closes at the end of this
            // block, leaving a port where nothing listens.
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
        // Waiting for as many lines as expected shows that the first failure does not stop the
        // list, since the second number is reported too.
        ASSERT_TRUE(WaitUntil([&] { return ResultLines(f).size() == k.results.size(); }));
        QStringList expected;
        for (const auto& r : k.results)
            expected << Timestamp::line(r);
        EXPECT_EQ(ResultLines(f), expected);
        if (k.serverUp) {
            ASSERT_TRUE(server.waitForMessages(k.messages));
            EXPECT_EQ(server.messages().size(), k.messages);
        }
        // The directory is deleted at the end of this pass, and Windows does not remove a file
        // that is still open.
        f.LogFile.close();
    }
}

TEST_F(SmsWindowTest, AnEmptyServerNameGivesErrorLinesAndTheTickGoesOn) {
    TForm1 f;
    Prepare(f, 25, {{"359881111111", true}, {"359882222222", true}});
    f.ed_host->setText("");
    // Boxes shown while the window started are dropped, so the last check concerns the alert only.
    boxes.shown.clear();
    emit f.Monitor->Core().SmsAlertDue();
    // One line is expected for each checked number, so the first failure must not keep the second
    // from being tried.
    ASSERT_TRUE(WaitUntil([&] { return ResultLines(f).size() == 2; }));
    EXPECT_TRUE(
        ResultLines(f).at(0).endsWith("Error! SMS to " + At("359881111111") + " not send !"));
    EXPECT_TRUE(boxes.shown.isEmpty()); // no general error report
}

} // namespace

#include "SmsWindowTest.moc"
