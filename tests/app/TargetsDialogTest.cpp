// The "Targets" dialog: its hosts boxes, the check that names a bad host, and the window's
// button that saves the keys into Netvigil.conf beside those it does not know.
#include "app/TargetsDialog.h"
#include "app/Form1.h"
#include "monitor/MonitorSession.h"
#include "monitor/TargetSet.h"
#include "settings/ConfFile.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Commas and line ends both separate hosts, and blanks around a host are trimmed. Repeats are
// found by meaning, not by spelling: "GW.Example.NET." equals "gw.example.net", and
// "2001:db8:0::1" equals "2001:db8::1". The spelling that came first is kept, so the last case
// gives two hosts out of four.
TEST(TargetsDialog, HostsAreOneALineOrACommaListWithoutBlanksOrRepeats) {
    const struct {
        QString text;
        QStringList hosts;
    } cases[] = {
        {"", {}},
        {"10.0.0.1", {"10.0.0.1"}},
        {" 10.0.0.1 , 2001:db8::1\ngw.example.net\r\n\n, ,",
         {"10.0.0.1", "2001:db8::1", "gw.example.net"}},
        {"gw.example.net\nGW.Example.NET.\n2001:db8:0::1, 2001:db8::1",
         {"gw.example.net", "2001:db8:0::1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(TargetsDialog::hostsOf(c.text), c.hosts);
    }
}

TEST(TargetsDialog, ShowsTheSettingsAndRefusesOkWhileAHostIsBadNamingIt) {
    // Rule, ConnectsPerSecond and ConnectLost have no box in the dialog. They are set here to show
    // that Settings() carries them through rather than resetting them.
    TargetSettings given;
    given.Targets = {"10.0.0.1", "gw.example.net"};
    given.Witness = {"1.1.1.1"};
    given.Fast = true;
    given.Rule = FastRule{20, 8};
    given.ConnectsPerSecond = 2;
    given.ConnectLost = 3;
    TargetsDialog dialog(nullptr, given);
    EXPECT_EQ(dialog.ed_targets->toPlainText(), "10.0.0.1\ngw.example.net");
    EXPECT_EQ(dialog.ed_witness->toPlainText(), "1.1.1.1");
    EXPECT_TRUE(dialog.chb_fast->isChecked());
    EXPECT_EQ(dialog.Settings().Targets, given.Targets);
    // What the dialog does not show goes on as it was.
    EXPECT_EQ(dialog.Settings().Rule, given.Rule);
    EXPECT_EQ(dialog.Settings().ConnectsPerSecond, 2);
    EXPECT_EQ(dialog.Settings().ConnectLost, 3);

    QStringList many;
    for (int i = 1; i <= TargetSettings::kMaxTargets + 1; ++i)
        many << QStringLiteral("10.0.%1.%2").arg(i / 200).arg(i % 200 + 1);
    const struct {
        QString targets, witness;
        const char* problem; // "" when OK is taken
    } cases[] = {
        {"10.0.0.1, 2001:db8::1", "1.1.1.1\n9.9.9.9", ""},
        {"10.0.0.1\n10.0.0.300", "", "Target '10.0.0.300' is not a valid IPv4 address."},
        {"10.0.0.1", "gw example", "Witness 'gw example' is not an IP address or a host name."},
        {"a_b.example", "", "Target 'a_b.example' is not an IP address or a host name."},
        {"tcp://10.0.0.9:443, https://gw.example.net/health", "dns://9.9.9.9/example.net", ""},
        {"tcp://10.0.0.9", "",
         "Target 'tcp://10.0.0.9' is not a usable target (tcp:// needs a port: tcp://host:port)."},
        {many.join(','), "", "At most 100 targets (101 given)."},
        {"",
         "1.1.1.1,1.0.0.1,8.8.8.8,8.8.4.4,9.9.9.9,149.112.112.112,208.67.222.222,"
         "208.67.220.220,4.2.2.1,4.2.2.2,64.6.64.6",
         "At most 10 witnesses (11 given)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        // One dialog serves all the cases, and an accepted case leaves its result behind. Without
        // this reset a refused case after it would still read Accepted.
        dialog.setResult(QDialog::Rejected);
        dialog.ed_targets->setPlainText(c.targets);
        dialog.ed_witness->setPlainText(c.witness);
        dialog.accept();
        EXPECT_EQ(dialog.lb_problem->text(), QString::fromLatin1(c.problem));
        // The dialog is never shown here, so isVisible() would be false in every case;
        // isVisibleTo() tells whether the label would appear along with the dialog.
        EXPECT_EQ(dialog.lb_problem->isVisibleTo(&dialog), *c.problem != 0);
        EXPECT_EQ(dialog.result(), *c.problem ? QDialog::Rejected : QDialog::Accepted);
    }
}

// Starts a real window on a conf file that holds keys the dialog does not show. The form is
// declared after dir, so it is destroyed before the directory is removed.
class TargetsButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Has to be written before FormCreate, for the dialog is expected to open with the target
        // given here.
        testfs::write(dir.filePath("Netvigil.conf"),
                      "[custom]\nkeep=yes\n[monitor]\ntargets=10.0.0.9\n[smtp]\ntimeout=42\n");
        QFile::setPermissions(dir.filePath("Netvigil.conf"), QFile::ReadOwner | QFile::WriteOwner);
        form.ExeDir = dir.path();
        form.FormCreate(&form);
        ASSERT_FALSE(form.StartFailed);
        form.show();
    }
    // FormCreate moved the process into dir. This moves it back before dir is destroyed, to the
    // directory noted when the fixture was built, ahead of SetUp.
    void TearDown() override { QDir::setCurrent(savedDir); }

    // Clicks the button and lets `fill` work on the dialog while it is open.
    void runDialog(const std::function<void(TargetsDialog&)>& fill) {
        bool seen = false;
        // Queued before the click, because click() does not return while the modal dialog is open.
        // The timer fires in the dialog's own event loop, where the dialog is the active modal
        // widget.
        QTimer::singleShot(0, &form, [&] {
            auto* dialog = qobject_cast<TargetsDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen = true;
            fill(*dialog);
            // A dialog that `fill` left open is cancelled here; otherwise click() would never
            // return.
            if (dialog->isVisible())
                dialog->reject();
        });
        form.btn_targets->click();
        EXPECT_TRUE(seen);
    }

    QString savedDir = QDir::currentPath();
    QTemporaryDir dir;
    TForm1 form;
};

TEST_F(TargetsButtonTest, OkSavesTheKeysKeepingTheOthersAndAppliesThem) {
    EXPECT_EQ(form.btn_targets->text(), "Targets...");
    EXPECT_EQ(form.btn_targets->parentWidget(), form.btn_alerts->parentWidget()); // on the panel
    runDialog([](TargetsDialog& d) {
        EXPECT_EQ(d.ed_targets->toPlainText(), "10.0.0.9");
        // Mixes a line end and a comma on purpose: the conf file is to hold the three hosts in one
        // form, joined by a comma and a blank.
        d.ed_targets->setPlainText("10.0.0.9\n2001:db8::1, gw.example.net");
        d.ed_witness->setPlainText("127.0.0.1");
        d.chb_fast->setChecked(true);
        d.btn_ok->click();
    });
    ConfFile saved;
    // Reads the file back from disk, where an empty return means it loaded. The custom and smtp
    // keys must have come through the save unchanged.
    ASSERT_TRUE(saved.load(dir.filePath("Netvigil.conf")).isEmpty());
    EXPECT_EQ(saved.value("custom/keep"), "yes");
    EXPECT_EQ(saved.value("smtp/timeout"), "42");
    EXPECT_EQ(saved.value("monitor/targets"), "10.0.0.9, 2001:db8::1, gw.example.net");
    EXPECT_EQ(saved.value("monitor/witness"), "127.0.0.1");
    EXPECT_EQ(saved.value("monitor/fast"), "true");
    // The running session must have the new settings as soon as the dialog closes, with no new
    // start.
    const TargetSettings applied = form.Session->Targets().settings();
    EXPECT_EQ(applied.Targets, QStringList({"10.0.0.9", "2001:db8::1", "gw.example.net"}));
    EXPECT_EQ(applied.Witness, QStringList{"127.0.0.1"});
    EXPECT_TRUE(applied.Fast);

    // A bad host keeps the dialog open and saves nothing; Cancel changes nothing.
    runDialog([](TargetsDialog& d) {
        d.ed_targets->setPlainText("10.0.0.300");
        // The refused OK leaves the dialog open, so runDialog then rejects it. This one pass
        // covers both the refusal and Cancel.
        d.btn_ok->click();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.lb_problem->text(), "Target '10.0.0.300' is not a valid IPv4 address.");
    });
    ASSERT_TRUE(saved.load(dir.filePath("Netvigil.conf")).isEmpty());
    EXPECT_EQ(saved.value("monitor/targets"), "10.0.0.9, 2001:db8::1, gw.example.net");
}

} // namespace
