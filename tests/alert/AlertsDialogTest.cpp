// The "Alerts" dialog, offscreen: its fields, the test button against aiosmtpd, Cancel.
#include "alert/AlertsDialog.h"
#include "BuildConfig.h"
#include "alert/ModemBox.h"
#include "alert/PushChannelsBox.h"
#include "alert/RecipientList.h"
#include "fixtures/AiosmtpdServer.h"
#include "fixtures/HttpRecorder.h"
#include "fixtures/TestCertificates.h"
#include "support/TestFiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// An in-memory recipient list. A test fills Items directly with each row's text and whether it is
// ticked, and the dialog reaches the same rows through the RecipientList interface.
class Numbers : public RecipientList {
public:
    QList<QPair<QString, bool>> Items;
    int count() const override { return int(Items.size()); }
    QString itemText(int i) const override { return Items.at(i).first; }
    void setItemText(int i, const QString& t) override { Items[i].first = t; }
    bool checked(int i) const override { return Items.at(i).second; }
    // A new row starts unticked, and its index is returned: 0 for the first row of an empty list.
    int addItem(const QString& t) override {
        Items.append({t, false});
        return int(Items.size()) - 1;
    }
    void deleteItem(int i) override { Items.removeAt(i); }
    // Reports no row as the current one, so nothing here can depend on a selection.
    int ItemIndex() const override { return -1; }
};

// The address form in which the result lines name a number. The domain is taken from the build's
// configuration, so the expected texts follow whatever the build was set to.
QString At(const QString& number) {
    return number + "@" + BuildConfig::kSmsGatewayDomain;
}

// Holds what the dialog is given pointers to, and the dialog itself. The dialog is declared last
// and so destroyed first, while the line edits and the list it points at still exist; keep it last
// when adding members.
struct DialogRig {
    QLineEdit host{"127.0.0.1"}, port, from{"Office"};
    Numbers numbers;
    AlertSettings settings;
    std::unique_ptr<AlertsDialog> dialog;
    // Call it after the test has filled in the fields, the numbers and the settings, since the
    // dialog is built from them here. Until then the dialog pointer is null.
    void Open() {
        dialog = std::make_unique<AlertsDialog>(
            nullptr, settings, AlertsDialog::Server{&host, &port, &from, &numbers});
        dialog->show();
    }
    // The result lines from top to bottom. Tests compare the whole list, so a line too many or in
    // the wrong order fails as well as a missing one.
    QStringList Results() const {
        QStringList out;
        for (int i = 0; i < dialog->lst_results->count(); ++i)
            out << dialog->lst_results->item(i)->text();
        return out;
    }
};

} // namespace

// Stopping the test and closing the dialog are told apart, each caption fits its button, and the
// bar says nothing before a test has run.
TEST(AlertsDialog, ButtonsNamedApartAndNoPercentBeforeATest) {
    DialogRig rig;
    rig.Open();
    auto* d = rig.dialog.get();
    EXPECT_NE(d->btn_cancelTest->text(), d->btn_cancel->text());
    EXPECT_EQ(d->btn_cancelTest->text(), "Stop test");
    EXPECT_EQ(d->btn_cancel->text(), "Cancel");
    for (QPushButton* b : {d->btn_test, d->btn_cancelTest, d->btn_ok, d->btn_cancel}) {
        SCOPED_TRACE(b->text().toStdString());
        // A button narrower than its size hint would cut its caption.
        EXPECT_GE(b->width(), b->sizeHint().width());
    }
    // Either way of showing nothing will do: the text switched off, or an empty text.
    EXPECT_TRUE(!d->pb_test->isTextVisible() || d->pb_test->text().isEmpty())
        << d->pb_test->text().toStdString();
}

TEST(AlertsDialog, ShowsAndReturnsTheSettings) {
    DialogRig rig;
    rig.port.setText("2525");
    rig.settings.security = SmtpSecurity::Tls;
    rig.settings.user = "bob";
    rig.settings.password = "secret";
    rig.settings.repeatMinutes = 10;
    rig.settings.onRecovery = true;
    // Keys without a field in the dialog come back as they went in.
    rig.settings.mailFrom = "alerts@example.net";
    rig.settings.subject = "Netvigil";
    rig.settings.heloName = "monitor.example.net";
    rig.settings.sms.prefix.clear();
    rig.settings.sms.gatewayDomain = "sms.operator.example";
    rig.Open();
    auto* d = rig.dialog.get();
    // The label is put together from the rig's three line edits, which is why the port is set
    // before Open().
    EXPECT_EQ(d->lb_server->text(), "127.0.0.1, port 2525, From Office");
    EXPECT_EQ(d->ed_password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d->Settings(), rig.settings);
    // The expectation below ties index 1 to StartTls, so reordering the entries of this box breaks
    // the test.
    d->cb_security->setCurrentIndex(1);
    d->spe_repeat->setValue(0);
    d->chb_notify->setChecked(false);
    // Starts as a copy of what went in, so the three edits must show up in the result and nothing
    // else may change with them.
    AlertSettings expected = rig.settings;
    expected.security = SmtpSecurity::StartTls;
    expected.repeatMinutes = 0;
    expected.notifyDesktop = false;
    EXPECT_EQ(d->Settings(), expected);
}

TEST(AlertsDialog, BrowsingPutsTheChosenFileInTheField) {
    QTemporaryDir dir;
    const QString pem = dir.filePath("authorities.pem");
    testfs::write(pem, "not read here\n");
    DialogRig rig;
    rig.Open();
    auto* d = rig.dialog.get();
    // This file is never created; only its folder matters, as the chooser is expected to open
    // there.
    d->ed_cafile->setText(dir.filePath("old.pem"));
    d->btn_cafile->click();
    // click() has already returned with the chooser open, so it doesn't block the caller, and it
    // can be found among the dialog's children.
    auto* chooser = d->findChild<QFileDialog*>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isVisible());
    // Canonical paths on both sides, because the temporary directory may be reached through a
    // symbolic link and the plain strings would then differ.
    EXPECT_EQ(QDir(chooser->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    chooser->selectFile(pem);
    // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the call
    // through the base still runs the file dialog's own version.
    static_cast<QDialog*>(chooser)->accept(); // as its Open button does
    EXPECT_EQ(QFileInfo(d->ed_cafile->text()).canonicalFilePath(),
              QFileInfo(pem).canonicalFilePath());
    EXPECT_EQ(d->Settings().caFile, d->ed_cafile->text());

    // Cancelled: the field keeps what it had.
    d->btn_cafile->click();
    QTest::qWait(0); // the closed chooser is deleted from the event loop
    // Only the second chooser is left to find. Were the first still a child, findChild could
    // return that one and the reject below would go to the wrong dialog.
    chooser = d->findChild<QFileDialog*>();
    ASSERT_NE(chooser, nullptr);
    chooser->reject();
    EXPECT_EQ(QFileInfo(d->ed_cafile->text()).canonicalFilePath(),
              QFileInfo(pem).canonicalFilePath());
}

TEST(AlertsDialog, EveryCaptionFits) {
    DialogRig rig;
    rig.Open();
    // Laid out as shown on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.dialog.get()));
    // The search is recursive, so captions inside the nested boxes are checked too, and a widget
    // added later is covered without touching this test.
    for (QWidget* w : rig.dialog->findChildren<QWidget*>()) {
        // A hidden widget need not have been laid out, so its width says nothing.
        if (!w->isVisible())
            continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        }
        // The base class takes in push buttons and check boxes alike.
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        }
    }
}

// At 150 % (the AlertsDialogAt150Percent run) as at 100 %: the dialog fits 720 logical pixels
// with Ok and Cancel inside it, a long result wraps, and the first result moves no row.
TEST(AlertsDialog, FitsALowScreenWithItsButtonsInReachAndNoRowMoves) {
    DialogRig rig;
    rig.Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.dialog.get()));
    AlertsDialog& d = *rig.dialog;
    EXPECT_LE(d.height(), AlertsDialog::kMaxHeight);
    // The present height alone is not enough: with a larger minimum hint the layout could still
    // force the window past the limit.
    EXPECT_LE(d.minimumSizeHint().height(), AlertsDialog::kMaxHeight);
    for (QPushButton* b : {d.btn_ok, d.btn_cancel}) {
        // A button's own geometry is relative to its parent widget, so its corner is mapped into
        // the dialog before the two are compared.
        const QRect inDialog(b->mapTo(&d, QPoint(0, 0)), b->size());
        EXPECT_TRUE(d.rect().contains(inDialog)) << b->text().toStdString();
    }

    // The tops of three controls in the dialog's coordinates. Taken before and after the long
    // results arrive, they show whether any of these rows was pushed.
    const auto rowTops = [&] {
        QList<int> tops;
        for (QWidget* w : {static_cast<QWidget*>(d.cb_security), static_cast<QWidget*>(d.btn_test),
                           static_cast<QWidget*>(d.box_push->ed_ntfyUrl)})
            tops << w->mapTo(&d, QPoint(0, 0)).y();
        return tops;
    };
    const QList<int> before = rowTops();
    const int width = d.width();
    QLabel* refusal = d.box_push->lb_result[0];
    refusal->setText("ntfy: refused: " + QString("the server said no ").repeated(20));
    // The 300 letters have no space to break at, so this line tests the list harder than ordinary
    // words would.
    d.lst_results->addItem("Error! SMS to 359881234567 not send ! (" + QString(300, 'x') + ")");
    // Laid out anew: the refusal wraps to more lines.
    EXPECT_TRUE(testfs::waitFor(
        [&] { return refusal->height() >= 2 * refusal->fontMetrics().lineSpacing(); }));
    EXPECT_EQ(rowTops(), before);
    EXPECT_TRUE(d.lst_results->wordWrap());
    // A maximum of 0 means there is nothing to scroll to sideways, so the long line stays within
    // the list's width.
    EXPECT_EQ(d.lst_results->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(d.width(), width);
    EXPECT_LE(refusal->geometry().right(), d.box_push->contentsRect().right());
}

// The wheel over a box nobody focused scrolls the dialog and leaves the box's value alone; a
// focused box still takes it.
TEST(AlertsDialog, TheWheelScrollsTheDialogUnlessTheBoxHasFocus) {
    DialogRig rig;
    rig.Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.dialog.get()));
    AlertsDialog& d = *rig.dialog;
    d.resize(d.width(), 300); // low enough that the sections scroll
    auto* area = d.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    // The scroll range is set by the layout, which may need the event loop. Without a range the
    // bar could not move and the checks below would mean nothing.
    ASSERT_TRUE(testfs::waitFor([&] { return bar->maximum() > 0; }));

    // Takes only spin boxes and combo boxes: whatever is not a spin box is cast to a combo box
    // unchecked.
    const auto shown = [](QWidget* box) {
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(box))
            return spin->text().toStdString();
        return static_cast<QComboBox*>(box)->currentText().toStdString();
    };
    // One notch of an ordinary wheel towards the user, delivered before sendEvent returns. If the
    // box ignores it, QApplication passes it on to the parents, which is how it reaches the scroll
    // area.
    const auto wheelDown = [](QWidget* box) {
        const QPointF at(box->width() / 2.0, box->height() / 2.0);
        QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &wheel);
    };
    // Halfway up the range, so a step down has room. At the minimum the value would stay the same
    // even if the box took the wheel.
    d.spe_timeout->setValue(d.spe_timeout->maximum() / 2);
    d.spe_repeat->setValue(d.spe_repeat->maximum() / 2);
    for (QWidget* box :
         {static_cast<QWidget*>(d.cb_security), static_cast<QWidget*>(d.spe_timeout),
          static_cast<QWidget*>(d.spe_repeat), static_cast<QWidget*>(d.box_modem->spe_baud),
          static_cast<QWidget*>(d.box_push->cb_webhookFormat)}) {
        SCOPED_TRACE(box->objectName().isEmpty() ? box->metaObject()->className()
                                                 : qPrintable(box->objectName()));
        ASSERT_FALSE(box->hasFocus());
        // WheelFocus is made of several bits and shares most of them with StrongFocus. Comparing
        // the masked value with the whole lets StrongFocus pass and rejects only the full set.
        EXPECT_NE(box->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus);
        // Back to the top for each box, so a scroll left by the one before cannot satisfy the last
        // check.
        bar->setValue(0);
        const std::string before = shown(box);
        wheelDown(box);
        EXPECT_EQ(shown(box), before);
        EXPECT_GT(bar->value(), 0);
    }

    // Focused, the box takes the wheel and the dialog stays put.
    d.activateWindow();
    // A widget has keyboard focus only in the active window, so setFocus() must wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    d.spe_timeout->setFocus();
    ASSERT_TRUE(testfs::waitFor([&] { return d.spe_timeout->hasFocus(); }));
    const int value = d.spe_timeout->value();
    const int scrolled = bar->value();
    wheelDown(d.spe_timeout);
    EXPECT_EQ(d.spe_timeout->value(), value - d.spe_timeout->singleStep());
    EXPECT_EQ(bar->value(), scrolled);
}

TEST(AlertsDialog, TestButtonSendsToEachCheckedNumber) {
    AiosmtpdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    DialogRig rig;
    rig.port.setText(QString::number(server.port()));
    // The unticked number stands between two ticked ones, so the run has to skip it and go on.
    rig.numbers.Items = {
        {"359881111111", true}, {"359882222222 Ann", false}, {"359883333333", true}};
    rig.Open();
    auto* d = rig.dialog.get();
    d->btn_test->click();
    // Started, not finished: the dialog goes on handling events while it sends.
    EXPECT_TRUE(d->TestRunning());
    EXPECT_FALSE(d->btn_test->isEnabled());
    EXPECT_TRUE(d->btn_cancelTest->isEnabled());
    ASSERT_TRUE(testfs::waitFor([&] { return !d->TestRunning(); }));
    EXPECT_EQ(rig.Results(),
              (QStringList{"SMS send to " + At("359881111111") + " !",
                           "SMS send to " + At("359883333333") + " !", "Test finished."}));
    // The bar counts ticked numbers, not rows: three rows, two ticked, maximum 2.
    EXPECT_EQ(d->pb_test->maximum(), 2);
    EXPECT_EQ(d->pb_test->value(), 2);
    EXPECT_EQ(d->pb_test->text(), "2 of 2 sent");
    const auto messages = server.messages();
    ASSERT_EQ(messages.size(), 2);
    // "Office" comes from the rig's From field.
    EXPECT_TRUE(messages.at(0).content.contains("OT: Office  Test message"));
    EXPECT_TRUE(d->btn_test->isEnabled());
}

TEST(AlertsDialog, FailedTestNamesTheReasonAndLeavesTheBarEmpty) {
    int port = 0;
    {
        QTcpServer probe; // a port nobody listens on once it is closed
        // With no port given, the system picks a free one. The block's end closes the probe, and
        // connecting to that port is then refused.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    DialogRig rig; // the designed settings: no security, no login
    rig.port.setText(QString::number(port));
    // Two numbers, so the test also sees that the first failure does not end the run: each gets
    // its own error line.
    rig.numbers.Items = {{"359881111111", true}, {"359882222222", true}};
    rig.Open();
    auto* d = rig.dialog.get();
    d->btn_test->click();
    ASSERT_TRUE(testfs::waitFor([&] { return !d->TestRunning(); }));
    const QString why = " (connection refused by 127.0.0.1:" + QString::number(port) + ")";
    EXPECT_EQ(rig.Results(),
              (QStringList{"Error! SMS to " + At("359881111111") + " not send !" + why,
                           "Error! SMS to " + At("359882222222") + " not send !" + why,
                           "Test finished."}));
    EXPECT_EQ(d->pb_test->maximum(), 2);
    // The bar advances by messages sent, not by attempts: two tries, both failed, leave it at 0 of
    // 2.
    EXPECT_EQ(d->pb_test->value(), 0);
    EXPECT_EQ(d->pb_test->text(), "0 of 2 sent");
}

TEST(AlertsDialog, CancelStopsATestThatHangs) {
    QTcpServer silent; // accepts, never greets
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    DialogRig rig;
    rig.port.setText(QString::number(silent.serverPort()));
    rig.numbers.Items = {{"359881111111", true}};
    rig.Open();
    auto* d = rig.dialog.get();
    d->btn_test->click();
    // Waiting for the connection makes the cancel hit a session already open and waiting for the
    // greeting, not one that has yet to begin.
    ASSERT_TRUE(testfs::waitFor([&] { return silent.hasPendingConnections(); }));
    EXPECT_TRUE(d->TestRunning());
    // The socket is also a child of the server. It is declared later and so deleted first, which
    // takes it off the server's list of children and avoids a second delete.
    std::unique_ptr<QTcpSocket> peer(silent.nextPendingConnection());
    // Watching starts before the cancel, so the disconnect cannot go by unseen.
    QSignalSpy closed(peer.get(), &QTcpSocket::disconnected);
    d->btn_cancelTest->click();
    EXPECT_FALSE(d->TestRunning());
    EXPECT_EQ(rig.Results(), QStringList{"Test cancelled."});
    // Nothing arrives late: not once the server has seen the connection closed, nor from what
    // was queued before that.
    ASSERT_TRUE(closed.wait(10000));
    bool drained = false;
    // A queued call runs after the events already posted to the dialog. Once the flag is set those
    // have been handled, and a late result line would be in the list by now.
    QMetaObject::invokeMethod(
        d, [&] { drained = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return drained; }, 10000));
    EXPECT_EQ(rig.Results(), QStringList{"Test cancelled."});
    EXPECT_TRUE(d->btn_test->isEnabled());
}

TEST(AlertsDialog, NoCheckedNumberSaysSo) {
    DialogRig rig;
    rig.Open();
    rig.dialog->btn_test->click();
    // Checked straight after the click, with no wait: the run is refused before it starts, so the
    // rig needs no server.
    EXPECT_FALSE(rig.dialog->TestRunning());
    EXPECT_EQ(rig.Results(), QStringList{"No checked number to send to."});
}

// Each push channel has its own test: it posts through that channel as the fields say now and
// shows the result beside its button; a channel left empty says so and sends nothing.
TEST(AlertsDialog, EachPushChannelSendsItsOwnTest) {
    TestCertificates certs;
    ASSERT_TRUE(certs.make()) << certs.error().toStdString();
    HttpRecorder ntfy(certs.serverArgs(TestCertificates::Good));
    ASSERT_TRUE(ntfy.start()) << ntfy.error().toStdString();
    DialogRig rig;
    rig.Open();
    PushSettings push;
    push.ntfyCaFile = certs.caFile();
    // The authorities' file has no field in the box, so it is handed over this way; without it the
    // recorder's certificate could not be verified. The address and priority are typed afterwards,
    // so the test has to take them from the fields.
    rig.dialog->SetPushSettings(push);
    PushChannelsBox* box = rig.dialog->box_push;
    const QString url = QStringLiteral("https://127.0.0.1:%1/alerts").arg(ntfy.port());
    box->ed_ntfyUrl->setText(url);
    box->ed_ntfyPriority->setText("high");

    // No wait is needed here: with nothing to send, the answer is beside the button as soon as
    // click() returns.
    box->btn_test[PushChannelsBox::Webhook]->click();
    EXPECT_EQ(box->lb_result[PushChannelsBox::Webhook]->text(),
              "Not set (or not valid): nothing sent");
    box->btn_test[PushChannelsBox::Ntfy]->click();
    // The button is disabled while its test runs, so its being enabled again marks the end and the
    // result can be read.
    ASSERT_TRUE(
        testfs::waitFor([&] { return box->btn_test[PushChannelsBox::Ntfy]->isEnabled(); }, 20000));
    EXPECT_EQ(box->lb_result[PushChannelsBox::Ntfy]->text(), "ntfy test to " + url + ": sent");
    ASSERT_TRUE(ntfy.waitForRequests(1));
    EXPECT_EQ(ntfy.requests().at(0).header("Priority"), "high");
    EXPECT_TRUE(ntfy.requests().at(0).header("Title").contains("test"));

    // What OK keeps: the fields, with the authorities' file that the box does not show.
    const PushSettings kept = rig.dialog->Push();
    EXPECT_EQ(kept.ntfyUrl.toString(), url);
    EXPECT_EQ(kept.ntfyPriority, "high");
    EXPECT_EQ(kept.ntfyCaFile, certs.caFile());
    // Trying the empty webhook has not switched it on in what is kept.
    EXPECT_FALSE(kept.webhookOn());
}
