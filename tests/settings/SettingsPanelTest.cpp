// The settings panel, the password lock, run at logon, stay on top and the shutdown paths,
// on a real main window (offscreen) with real files in a directory of its own.
#include "app/Form1.h"
#include "app/TCheckListBox.h"
#include "app/TCloseButton.h"
#include "app/TRadioGroup.h"
#include "app/TSpinEdit.h"
#include "monitor/MonitorSession.h"
#include "platform/ErrorReport.h"
#include "platform/MaskedInputQuery.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include "support/TestFiles.h"

#include <csignal>
#include <memory>

namespace {

// Holds what a test shares with the window: the directory, the form, and the texts that message
// boxes and error reports would have shown. The hooks set here are global to the process, so
// TearDown has to undo them before the fixture they point to is gone.
class SettingsPanelTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Taken when the fixture is built, before a test can change the current directory, as
    // EveryControlRoundTripsThroughTheFile does.
    QString savedCwd = QDir::currentPath();
    QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    std::unique_ptr<TForm1> form;
    QStringList messages;
    QStringList errors;

    void SetUp() override {
        // Must come before create(), since starting the form already applies the run-at-logon
        // state; the autostart entry then lands in the test's directory and not in the user's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
        // Both lambdas hold a pointer to this fixture. Message boxes and error reports are kept in
        // separate lists, so a test can tell which of the two ways a failure took.
        MessageBox::setPresenter([this](const MessageBox::Shown& s) { messages << s.text; });
        ErrorReport::setReporter([this](const QString& text) { errors << text; });
    }
    void TearDown() override {
        // The form goes first, while the hooks are still in place, so anything it reports on its
        // way out still has somewhere to go.
        form.reset();
        PromptAutomation::clearAnswers();
        PromptAutomation::setObserver(nullptr);
        MessageBox::setPresenter(nullptr);
        ErrorReport::setReporter(nullptr);
        qputenv("XDG_CONFIG_HOME", savedXdg);
        // Leaves the temporary directory before the member's destructor removes it.
        QDir::setCurrent(savedCwd);
    }

    void create() {
        // A second call replaces the form of the first, which CloseAsksThePassword uses to start
        // afresh for each case.
        form = std::make_unique<TForm1>();
        // Set between construction and FormCreate, so that the settings and the log opened at the
        // start are those in the test's directory.
        form->ExeDir = dir.path();
        // Run inside ErrorReport so that an exception from loading the settings ends up in the
        // error list, as MalformedFileAtStartIsNamedAndTheDefaultsStay expects, and does not leave
        // the helper.
        ErrorReport::run([this] { form->FormCreate(form.get()); });
        ASSERT_FALSE(form->StartFailed);
        form->show();
    }

    QString ini() const { return dir.filePath("Netvigil.ini"); }
    QString log() const { return dir.filePath("Netvigil.log"); }
    QString entry() const { return dir.filePath("config/autostart/Netvigil.desktop"); }

    // An alert under way, so the program has numbers to let go when it ends (nothing answers
    // on the port: the exchange fails later, on its own).
    void startAlert(const QString& number) {
        // addItem returns the index of the new row, which is then checked; the alert takes its
        // numbers from the checked rows.
        form->chLstBox_gsm->setChecked(form->chLstBox_gsm->addItem(number), true);
        form->ed_host->setText("127.0.0.1");
        form->ed_port->setText("1");
        form->Session->Alert().StartSmsAlert();
        ASSERT_EQ(form->Session->Alert().SmsList(), QStringList{number});
    }

    void openPanel(const QString& password) {
        // The answer has to be waiting before the click, because the prompt takes it while click()
        // is still running.
        PromptAutomation::queueAnswer(password);
        form->btn_set->click();
        // An empty queue proves that the prompt came up and took the answer. It says nothing about
        // the panel: the tests with a wrong password use this helper too.
        ASSERT_EQ(PromptAutomation::pendingAnswers(), 0);
    }

    // A mouse button released over a box, and the handler that runs after it.
    void mouseClick(QWidget* w, Qt::MouseButton button) {
        // A check box reacts only over its mark and label, so the click goes near the left edge at
        // half height; the middle of a wide box might miss both.
        QTest::mouseClick(w, button, Qt::NoModifier, QPoint(5, w->height() / 2));
        // The handler is queued behind the release, so its effects can be checked only after the
        // event loop has turned.
        QCoreApplication::processEvents();
    }
};

TEST_F(SettingsPanelTest, PasswordOpensThePanelExactly) {
    create();
    form->ed_pass->setText("Secret");
    const struct {
        const char* typed;
        bool opens;
    } cases[] = {
        {"Secret", true}, {"secret", false}, {"SECRET", false}, {"Secret ", false}, {"", false}};
    for (const auto& c : cases) {
        // Hidden again for each case, or a panel opened by the case before would count as opened
        // by this one.
        form->Panel1->hide();
        openPanel(c.typed);
        EXPECT_EQ(form->Panel1->isVisible(), c.opens) << c.typed;
    }
    // Cancelled: nothing happens either.
    form->Panel1->hide();
    PromptAutomation::queueCancel();
    form->btn_set->click();
    EXPECT_FALSE(form->Panel1->isVisible());
    // A wrong or cancelled password is passed over in silence, with neither a message box nor an
    // error report.
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SettingsPanelTest, PasswordFieldShowsAsterisks) {
    create();
    form->ed_pass->setText("s3cret");
    // displayText gives what the field draws, one mask character for each of the six typed.
    EXPECT_EQ(form->ed_pass->displayText(), "******");
}

TEST_F(SettingsPanelTest, PromptTextsAndPanelPlace) {
    create();
    form->show();
    // Runs while the prompt is open. These checks count only if a prompt appears, which openPanel
    // confirms through the empty queue.
    PromptAutomation::setObserver([](const PromptDialog& p) {
        EXPECT_EQ(p.dialog->windowTitle(), "Password Request");
        EXPECT_EQ(p.label->text(), "Enter Password for View and Change Settings");
        EXPECT_EQ(p.edit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(p.edit->text(), "");
    });
    openPanel(""); // an empty password is matched by "Ok" alone
    EXPECT_TRUE(form->Panel1->isVisible());
    EXPECT_EQ(form->Panel1->pos(), QPoint(40, 60));
}

TEST_F(SettingsPanelTest, CloseDiscardsAndSaveKeeps) {
    create();
    form->SEint->setText("30");
    form->ed_host->setText("saved.example");
    form->chLstBox_gsm->addItem("35988000001");
    // Puts 30, the first host and one number into the file; this is the state that closing the
    // panel must bring back.
    form->SaveSettings();

    openPanel("");
    form->SEint->setText("45");
    form->ed_host->setText("edited.example");
    form->chLstBox_gsm->addItem("35988000002");
    // Closing loads the file again, which is how the edits are thrown away.
    form->btn_setClose->click();
    EXPECT_FALSE(form->Panel1->isVisible());
    EXPECT_EQ(form->SEint->text(), "30");
    EXPECT_EQ(form->ed_host->text(), "saved.example");
    // The list is replaced and not added to; otherwise the saved number would now stand there
    // twice or beside the edited one.
    EXPECT_EQ(form->chLstBox_gsm->items(), QStringList{"35988000001"});

    openPanel("");
    form->ed_host->setText("edited.example");
    form->btn_save->click();
    EXPECT_FALSE(form->Panel1->isVisible());
    EXPECT_TRUE(testfs::read(ini()).contains("\r\nedited.example^"));
    // Closing once more reloads the file, so the edit survives only because the save wrote it.
    form->btn_setClose->click();
    EXPECT_EQ(form->ed_host->text(), "edited.example");
}

TEST_F(SettingsPanelTest, CloseWithoutSettingsFileKeepsEdits) {
    create();
    openPanel("");
    form->ed_host->setText("edited");
    form->btn_setClose->click();
    // With no file to load, closing has nothing to restore and leaves the controls alone; it does
    // not create a file either.
    EXPECT_EQ(form->ed_host->text(), "edited");
    EXPECT_FALSE(QFile::exists(ini()));
}

TEST_F(SettingsPanelTest, EveryControlRoundTripsThroughTheFile) {
    create();
    form->EipAdr->setText("10.9.8.7");
    form->SEint->setText("0"); // out of range: kept as text
    form->SEto->setText("3");
    form->SEttl->setText("200");
    form->SElen->setText("96");
    form->ed_host->setText("smtp.example.net");
    form->ed_port->setText("smtp");
    form->ed_from->setText("NOC");
    form->ed_smstext->setText("Link down");
    form->spe_delay->setText("15");
    form->chLstBox_gsm->addItem("35988111111");
    form->chLstBox_gsm->addItem("35988222222");
    form->chLstBox_gsm->setChecked(1, true);
    form->chb_loadOS->setChecked(false);
    form->chb_autostart->setChecked(true);
    form->chb_StayOnTop->setChecked(true);
    form->rg_sound->setItemIndex(2);
    // The caret does not split this value, unlike one in the other texts: the password has a line
    // of its own and is stored scrambled. The letters outside ASCII must survive the round trip
    // too.
    form->ed_pass->setText("Pässwörd^1");
    form->SaveSettings();

    // FormCreate is not called on this second form, so what it holds comes from its constructor
    // and from LoadSettings alone.
    TForm1 other;
    // The second form has not been given an ExeDir, so the file is reached through the current
    // directory.
    QDir::setCurrent(dir.path());
    other.LoadSettings();
    for (auto [a, b] : {std::pair{form->EipAdr, other.EipAdr},
                        {form->ed_host, other.ed_host},
                        {form->ed_port, other.ed_port},
                        {form->ed_from, other.ed_from},
                        {form->ed_smstext, other.ed_smstext},
                        {form->ed_pass, other.ed_pass}})
        EXPECT_EQ(a->text(), b->text());
    // A loop of its own, because one initializer list cannot mix pairs of different pointer types.
    for (auto [a, b] : {std::pair{form->SEint, other.SEint},
                        {form->SEto, other.SEto},
                        {form->SEttl, other.SEttl},
                        {form->SElen, other.SElen},
                        {form->spe_delay, other.spe_delay}})
        EXPECT_EQ(a->text(), b->text());
    EXPECT_EQ(other.SEint->text(), "0");
    EXPECT_EQ(other.chLstBox_gsm->items(), (QStringList{"35988111111", "35988222222"}));
    EXPECT_FALSE(other.chLstBox_gsm->checked(0));
    EXPECT_TRUE(other.chLstBox_gsm->checked(1));
    EXPECT_FALSE(other.chb_loadOS->isChecked());
    EXPECT_TRUE(other.chb_autostart->isChecked());
    EXPECT_TRUE(other.chb_StayOnTop->isChecked());
    EXPECT_EQ(other.rg_sound->ItemIndex(), 2);
    // The password must not stand in the file as typed.
    EXPECT_FALSE(testfs::read(ini()).contains("Pässwörd"));
}

TEST_F(SettingsPanelTest, LoadWithOsFollowsTheMouse) {
    create();
    openPanel("");
    // The box starts out cleared, so the first click sets it and writes the entry.
    mouseClick(form->chb_loadOS, Qt::LeftButton);
    ASSERT_TRUE(form->chb_loadOS->isChecked());
    EXPECT_TRUE(testfs::read(entry()).contains(
        "Exec=\"" + QFile::encodeName(QCoreApplication::applicationFilePath()) + "\""));

    // A right-click changes nothing but applies the state again.
    QFile::remove(entry());
    // The entry was just removed by hand; its return shows that the handler ran although the box
    // did not change.
    mouseClick(form->chb_loadOS, Qt::RightButton);
    EXPECT_TRUE(form->chb_loadOS->isChecked());
    EXPECT_TRUE(QFile::exists(entry()));

    mouseClick(form->chb_loadOS, Qt::LeftButton);
    EXPECT_FALSE(form->chb_loadOS->isChecked());
    EXPECT_FALSE(QFile::exists(entry()));

    // The keyboard runs no handler: the entry follows only when the state is applied later.
    form->chb_loadOS->setFocus();
    // Space toggles the box without a mouse release, so the box and the entry disagree until
    // ApplyRunAtLogon brings them together.
    QTest::keyClick(form->chb_loadOS, Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->chb_loadOS->isChecked());
    EXPECT_FALSE(QFile::exists(entry()));
    form->ApplyRunAtLogon();
    EXPECT_TRUE(QFile::exists(entry()));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SettingsPanelTest, ErrorOpeningKey) {
    QDir().mkpath(dir.filePath("config"));
    // A plain file where the directory should be makes the clearing fail, and it does so even for
    // root, whom permissions would not stop.
    testfs::write(dir.filePath("config/autostart"), "not a directory");
    create(); // "Load with OS" is off: the start-up clear cannot open the directory
    EXPECT_EQ(messages, QStringList{"Error opening key"});
    openPanel("");
    form->btn_setClose->click();
    // Closing the panel applies the run-at-logon state again and meets the same obstacle, hence a
    // second message. It is a message box and not an error report, so the other list stays empty.
    EXPECT_EQ(messages.size(), 2);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SettingsPanelTest, StayOnTopFollowsTheMouseOnly) {
    create();
    form->show();
    openPanel("");
    mouseClick(form->chb_StayOnTop, Qt::LeftButton);
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt hides a window when its flags change, so the handler has to show it again.
    EXPECT_TRUE(form->isVisible());
    form->chb_StayOnTop->setFocus();
    QTest::keyClick(form->chb_StayOnTop, Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->chb_StayOnTop->isChecked());
    // The box is cleared but the window keeps its flag, as no mouse was released.
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    form->btn_setClose->click(); // no settings file: the box keeps its state, now applied
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// The window manager need not activate the window that "Stay on Top" re-created; the prompt
// must still belong to it and stay above it.
TEST_F(SettingsPanelTest, PromptStaysAboveAWindowThatStaysOnTop) {
    create();
    openPanel("");
    mouseClick(form->chb_StayOnTop, Qt::LeftButton);
    ASSERT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Stands for a window manager that leaves the re-created window inactive; a prompt that took
    // the active window as its parent would now have none.
    QApplication::setActiveWindow(nullptr);
    // These start values fail the checks below if the observer is never called, since a shown form
    // has a window handle.
    const QWindow* transientParent = nullptr;
    bool promptOnTop = false;
    PromptAutomation::setObserver([&](const PromptDialog& p) {
        transientParent = p.dialog->windowHandle()->transientParent();
        promptOnTop = p.dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
    openPanel("");
    EXPECT_EQ(transientParent, form->windowHandle());
    EXPECT_TRUE(promptOnTop);
}

TEST_F(SettingsPanelTest, MalformedFileAtStartIsNamedAndTheDefaultsStay) {
    const QByteArray bad = "1.2.3.4^1^1^1^32^\r\nh^p^f^t^10^\r\nmany^\r\n1^1^1^0^\r\n\r\n";
    testfs::write(ini(), bad);
    create();
    EXPECT_EQ(errors, QStringList{"Netvigil.ini: line 3 is not a number; kept as "
                                  "Netvigil.ini.bad, defaults used"});
    EXPECT_NE(form->EipAdr->text(), "1.2.3.4"); // nothing of the file taken
    EXPECT_FALSE(form->chb_loadOS->isChecked());
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_EQ(testfs::read(ini() + ".bad"), bad); // what the user wrote survives the next save
    // The log keeps working.
    form->btn_exit->click();
    EXPECT_TRUE(testfs::read(log()).contains(" Program Stopped.\r\n"));
}

TEST_F(SettingsPanelTest, LoadFailureInCloseKeepsThePanelOpen) {
    create();
    openPanel("");
    // Written only after the start, so that closing the panel is the first to meet the damaged
    // file.
    testfs::write(ini(), "only one line^\r\n");
    form->btn_setClose->click();
    EXPECT_EQ(errors, QStringList{"Netvigil.ini: line 2 is missing; kept as Netvigil.ini.bad, "
                                  "defaults used"});
    // The failed load breaks off the closing before the panel is hidden, so the user can still
    // save what the controls hold.
    EXPECT_TRUE(form->Panel1->isVisible());
}

struct CloseCase {
    const char* name;
    bool cancel;
    // Used only when cancel is false.
    const char* typed;
    bool closes;
};

TEST_F(SettingsPanelTest, CloseAsksThePassword) {
    const CloseCase cases[] = {{"cancel", true, "", false},
                               {"wrong", false, "pass", false},
                               {"case differs", false, "PASSWORD", false},
                               {"right", false, "Password", true}};
    for (const auto& c : cases) {
        create();
        form->ed_pass->setText("Password");
        // Never saved by the test itself, so it can reach the file only through an accepted close.
        form->ed_host->setText("unsaved edit");
        form->show();
        // Read after create(), so what the start wrote is included and a refused close must add
        // nothing.
        const QByteArray logBefore = testfs::read(log());
        if (c.cancel)
            PromptAutomation::queueCancel();
        else
            PromptAutomation::queueAnswer(c.typed);
        PromptAutomation::setObserver([](const PromptDialog& p) {
            EXPECT_EQ(p.label->text(), "Enter Password for Exit from Program");
        });
        // close() returns whether the window accepted the event, so a refused password shows up
        // here as false.
        EXPECT_EQ(form->close(), c.closes) << c.name;
        EXPECT_EQ(form->isVisible(), !c.closes) << c.name;
        if (c.closes) {
            EXPECT_TRUE(testfs::read(log()).endsWith(" Program Stopped.\r\n")) << c.name;
            EXPECT_TRUE(testfs::read(ini()).contains("unsaved edit^")) << c.name;
            EXPECT_FALSE(form->Session->Log().isOpen());
        } else {
            EXPECT_EQ(testfs::read(log()), logBefore) << c.name;
            EXPECT_FALSE(QFile::exists(ini())) << c.name;
            EXPECT_TRUE(form->Session->Log().isOpen());
        }
        PromptAutomation::setObserver(nullptr);
        form.reset();
        // Keeps the cases independent of their order: a file left here would be loaded by the next
        // create() and upset the check that none exists.
        QFile::remove(ini());
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SettingsPanelTest, ExitSavesUnconfirmedEdits) {
    create();
    startAlert("35988123123"); // an unsaved item, and an alert using it
    form->btn_exit->click();
    // The count, the number and its mark: the checked row was in the list only, and leaving the
    // program saved it.
    EXPECT_TRUE(testfs::read(ini()).contains("1^35988123123^1^"));
    EXPECT_TRUE(form->Session->Alert().SmsList().isEmpty());
    EXPECT_FALSE(form->Session->Log().isOpen());
    EXPECT_TRUE(form->Ending());
}

TEST_F(SettingsPanelTest, FailedSaveKeepsTheProgramRunning) {
    create();
    // Made after the start, so only the save at exit runs into it.
    QDir().mkdir(ini()); // the settings file's name is taken by a directory
    startAlert("35988000000");
    form->btn_exit->click();
    EXPECT_EQ(errors, QStringList{"Cannot create file Netvigil.ini"});
    // The save comes before the parts that cannot be undone: when it fails, the log stays open,
    // the alert keeps its number and the program is not ending.
    EXPECT_TRUE(form->Session->Log().isOpen());
    EXPECT_EQ(form->Session->Alert().SmsList().size(), 1);
    EXPECT_FALSE(form->Ending());
}

TEST_F(SettingsPanelTest, SignalEndsTheSessionWithoutPassword) {
    create();
    form->ed_pass->setText("Password");
    form->ed_host->setText("current");
    ::raise(SIGTERM);
    // The signal is acted on from the event loop, so the loop must turn; the wait ends as soon as
    // the form reports its end, or fails after ten seconds. No answer is queued, as no prompt may
    // appear.
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->Ending(); }, 10000));
    EXPECT_TRUE(testfs::read(log()).endsWith(" Program Stopped. OS Shut Down.\r\n"));
    EXPECT_TRUE(testfs::read(ini()).contains("current^"));
}

TEST_F(SettingsPanelTest, LateEventsAfterFinalProcAreDropped) {
    create();
    bool ranQueued = false;
    int ticks = 0;
    // Queued for the window but not run yet, since the event loop does not turn before FinalProc
    // is called.
    QMetaObject::invokeMethod(
        form.get(), [&] { ranQueued = true; }, Qt::QueuedConnection);
    auto* timer = new QTimer(form.get());
    QObject::connect(timer, &QTimer::timeout, [&] { ++ticks; });
    // Due after 1 ms, well before the 5 ms sentinel below, so a tick that was still possible would
    // come first.
    timer->start(1);
    form->FinalProc();
    const QByteArray logAfter = testfs::read(log());
    // Sentinels outside the window, queued and due after the window's: by the time both have
    // come, what the window had queued would have run.
    bool sentinelRan = false;
    // Posted after the window's own call, and events of equal priority are delivered in the order
    // they were posted.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { sentinelRan = true; }, Qt::QueuedConnection);
    QTimer later;
    later.setTimerType(Qt::PreciseTimer);
    later.setSingleShot(true);
    QSignalSpy due(&later, &QTimer::timeout);
    later.start(5);
    // Waiting turns the event loop, which gives the queued call and the window's timer their
    // chance to run.
    ASSERT_TRUE(due.wait(10000));
    EXPECT_TRUE(sentinelRan);
    EXPECT_FALSE(ranQueued);
    EXPECT_EQ(ticks, 0);
    form->Session->Log().appendLine("late line"); // writers after the close write nothing
    EXPECT_EQ(testfs::read(log()), logAfter);
}

} // namespace
