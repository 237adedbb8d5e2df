/*
 * Builds the Alerts dialog, moves settings between its controls and an AlertSettings value, and
 * runs a test message through the same SmsAlert code as the host it reports to. A test goes from
 * SendTestMessage to the client's OnRequestDone, which feeds the alert until it stops running, and
 * ends in EndTest; results come back through SmsMessageResult and then ReportSmsResult.
 * FTestRunning guards that path, so replies arriving after the end are dropped. Server, port,
 * sender and numbers are read live from widgets of another window, which must outlive their use
 * here.
 */
#include "alert/AlertsDialog.h"

#include "alert/AlertSettingsTexts.h"
#include "alert/AlertsDialogTexts.h"
#include "alert/ModemBox.h"
#include "alert/PushChannelsBox.h"
#include "alert/RecipientList.h"
#include "alert/SmsTexts.h"
#include "platform/ErrorReport.h"
#include "platform/WheelScrollsArea.h"
#include "smtp/SmtpClient.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include <algorithm>
#include <utility>

using namespace AlertsDialogTexts;

namespace {

QString T(const char* text) {
    return QString::fromLatin1(text);
}

} // namespace

// Build must come first, since Show writes into the controls it creates.
AlertsDialog::AlertsDialog(QWidget* parent, const AlertSettings& settings, Server server)
    : QDialog(parent), S(server) {
    Build();
    Show(settings);
}

// The callback is cleared before Abort so that ending the connection can't call into a dialog
// being destroyed. FAlert and FMailer are members and go next; the client, a child object, is
// deleted last by the base class, so the mailer never outlives the client it refers to.
AlertsDialog::~AlertsDialog() {
    if (FClient) {
        FClient->OnRequestDone = nullptr;
        FClient->Abort();
    }
}

void AlertsDialog::Build() {
    setWindowTitle(T(kCaption));
    auto* form = new QFormLayout;
    // Layouts size every caption to its text, so each one fits at any font.
    lb_server = new QLabel(this);
    lb_server->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(T(kServerLabel), lb_server);
    cb_security = new QComboBox(this);
    // The item data holds the configuration word. Show finds the item by it and Settings maps it
    // back, so captions can change freely.
    cb_security->addItem(T(kSecurityNone), T(AlertSettingsTexts::kSecurityNone));
    cb_security->addItem(T(kSecurityStartTls), T(AlertSettingsTexts::kSecurityStartTls));
    cb_security->addItem(T(kSecurityTls), T(AlertSettingsTexts::kSecurityTls));
    form->addRow(T(kSecurityLabel), cb_security);
    ed_user = new QLineEdit(this);
    form->addRow(T(kUserLabel), ed_user);
    ed_password = new QLineEdit(this);
    ed_password->setEchoMode(QLineEdit::Password);
    form->addRow(T(kPasswordLabel), ed_password);
    ed_cafile = new QLineEdit(this);
    ed_cafile->setPlaceholderText(T(kCaFileHint));
    btn_cafile = new QPushButton(T(kCaFileBrowse), this);
    auto* caRow = new QHBoxLayout;
    caRow->addWidget(ed_cafile, 1);
    caRow->addWidget(btn_cafile);
    form->addRow(T(kCaFileLabel), caRow);
    ed_pin = new QLineEdit(this);
    ed_pin->setPlaceholderText(T(kPinHint));
    form->addRow(T(kPinLabel), ed_pin);
    spe_timeout = new QSpinBox(this);
    spe_timeout->setRange(AlertSettingsTexts::kMinTimeout, AlertSettingsTexts::kMaxTimeout);
    form->addRow(T(kTimeoutLabel), spe_timeout);
    chb_recovery = new QCheckBox(T(kRecoveryLabel), this);
    form->addRow(chb_recovery);
    spe_repeat = new QSpinBox(this);
    spe_repeat->setRange(0, AlertSettingsTexts::kMaxRepeatMinutes);
    // The special text replaces the number at the minimum, so 0 reads as never.
    spe_repeat->setSpecialValueText(T(kRepeatNever));
    form->addRow(T(kRepeatLabel), spe_repeat);
    chb_notify = new QCheckBox(T(kNotifyLabel), this);
    form->addRow(chb_notify);

    btn_test = new QPushButton(T(kTestButton), this);
    btn_cancelTest = new QPushButton(T(kCancelTestButton), this);
    btn_cancelTest->setEnabled(false);
    pb_test = new QProgressBar(this);
    // A range of 0 to 0 would make Qt draw a moving busy bar, hence 0 to 1 while idle.
    pb_test->setRange(0, 1);
    pb_test->setValue(0);
    pb_test->setTextVisible(false); // no "0%" before any test has run
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(btn_test);
    testRow->addWidget(pb_test, 1);
    testRow->addWidget(btn_cancelTest);
    lst_results = new QListWidget(this);
    // Of a fixed height, so neither a result nor the room the dialog is given moves a row.
    lst_results->setFixedHeight(
        std::max(80, kResultLines * lst_results->fontMetrics().lineSpacing() +
                         2 * lst_results->frameWidth() + 4));
    // A long reason wraps within the list's width instead of hiding behind a scrollbar.
    lst_results->setWordWrap(true);
    lst_results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lst_results->setTextElideMode(Qt::ElideNone);

    auto* buttons = new QDialogButtonBox(this);
    btn_ok = buttons->addButton(T(kOkButton), QDialogButtonBox::AcceptRole);
    btn_cancel = buttons->addButton(T(kCancelButton), QDialogButtonBox::RejectRole);

    box_push = new PushChannelsBox(this);

    // Everything but Ok and Cancel scrolls, so the dialog fits a low screen and its buttons
    // stay in reach.
    auto* content = new QWidget;
    auto* top = new QVBoxLayout(content);
    top->addLayout(form);
    top->addLayout(testRow);
    top->addWidget(lst_results);
    // The modem box calls this when it needs numbers, so it gets the boxes checked at that moment.
    // Each goes through the number rule in FShown, which no control here edits.
    box_modem = new ModemBox(
        [this] {
            QStringList numbers;
            for (const QString& item : CheckedNumbers())
                numbers.append(FShown.sms.Number(item));
            return numbers;
        },
        this);
    top->addWidget(box_modem);
    top->addWidget(box_push);
    top->addStretch(1); // room left over goes below, so no row moves when a result comes
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    new WheelScrollsArea(scroll);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(scroll, 1);
    outer->addWidget(buttons);
    // As tall as the content wants, at most kMaxHeight and the screen's free height.
    const QSize wanted = content->sizeHint();
    // The height needed outside the scroll area: the button row, the one gap above it and the
    // layout's margins.
    const int chrome = buttons->sizeHint().height() + outer->spacing() +
                       outer->contentsMargins().top() + outer->contentsMargins().bottom();
    int room = kMaxHeight;
    // With 1040 free pixels the limit stays 600; with 620 it drops to 560, leaving 60 for the
    // window frame. Without any screen kMaxHeight alone applies.
    if (const QScreen* screen =
            parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())
        room = std::min(room, screen->availableGeometry().height() - kWindowFrameAllowance);
    // The horizontal scrollbar is off, so the vertical one's width is added here; otherwise it
    // would cover or cut off the right edge of the content when it appears.
    scroll->setMinimumWidth(wanted.width() + scroll->verticalScrollBar()->sizeHint().width());
    resize(wanted.width() + scroll->verticalScrollBar()->sizeHint().width() +
               outer->contentsMargins().left() + outer->contentsMargins().right(),
           std::min(wanted.height() + chrome, room));

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AlertsDialog::reject);
    connect(btn_cafile, &QPushButton::clicked, this, &AlertsDialog::BrowseCaFile);
    connect(btn_test, &QPushButton::clicked, this,
            [this] { ErrorReport::run([this] { SendTestMessage(); }); });
    connect(btn_cancelTest, &QPushButton::clicked, this,
            [this] { ErrorReport::run([this] { CancelTest(); }); });
}

void AlertsDialog::SetPushSettings(const PushSettings& settings) {
    box_push->setSettings(settings);
}

PushSettings AlertsDialog::Push() const {
    return box_push->settings();
}

// Starts in the folder of the file already entered, or in the home folder when the field is empty.
// Only a chosen file changes the field; the chooser deletes itself on closing.
void AlertsDialog::BrowseCaFile() {
    const QString current = ed_cafile->text().trimmed();
    // Opened, not exec'd: the monitor behind the dialog keeps its ticks.
    auto* chooser = new QFileDialog(
        this, T(kCaFileChooserCaption),
        current.isEmpty() ? QDir::homePath() : QFileInfo(current).path(), T(kCaFileChooserFilter));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFile);
    if (!current.isEmpty())
        chooser->selectFile(current);
    connect(chooser, &QFileDialog::fileSelected, ed_cafile, &QLineEdit::setText);
    chooser->open();
}

void AlertsDialog::Show(const AlertSettings& s) {
    // Kept whole, because Settings starts from this copy to carry over what has no control.
    FShown = s;
    box_modem->setNumberPlan(s.sms.Plan());
    const auto shown = [](const QLineEdit* edit) {
        return edit->text().isEmpty() ? QString::fromLatin1(kNotSet) : edit->text();
    };
    // The three-argument arg() replaces all places in one pass, so a percent sign typed into a
    // field is not taken for a placeholder.
    lb_server->setText(
        QString::fromLatin1(kServerText).arg(shown(S.ed_host), shown(S.ed_port), shown(S.ed_from)));
    // findData gives -1 for a word not in the list; max turns that into index 0, plain SMTP.
    cb_security->setCurrentIndex(
        std::max(0, cb_security->findData(AlertSettings::SecurityName(s.security))));
    ed_user->setText(s.user);
    ed_password->setText(s.password);
    ed_cafile->setText(s.caFile);
    ed_pin->setText(s.pinSha256);
    spe_timeout->setValue(s.timeoutSeconds);
    chb_recovery->setChecked(s.onRecovery);
    spe_repeat->setValue(s.repeatMinutes);
    chb_notify->setChecked(s.notifyDesktop);
}

void AlertsDialog::SetModemSettings(const ModemSettings& settings) {
    box_modem->setSettings(settings);
}

ModemSettings AlertsDialog::Modem() const {
    return box_modem->settings();
}

AlertSettings AlertsDialog::Settings() const {
    // Keys the dialog has no field for keep the values they came with.
    AlertSettings s = FShown;
    const QString security = cb_security->currentData().toString();
    // Anything but the two TLS words, including missing item data, gives None.
    s.security = security == QLatin1String(AlertSettingsTexts::kSecurityStartTls)
                     ? SmtpSecurity::StartTls
                 : security == QLatin1String(AlertSettingsTexts::kSecurityTls) ? SmtpSecurity::Tls
                                                                               : SmtpSecurity::None;
    s.user = ed_user->text().trimmed();
    // Not trimmed like the other fields, since blanks may belong to the password.
    s.password = ed_password->text();
    s.caFile = ed_cafile->text().trimmed();
    // Accepts a fingerprint as tools commonly print it: AB:CD:EF becomes abcdef. Its length and
    // digits are not checked here.
    s.pinSha256 = ed_pin->text().trimmed().toLower().remove(QLatin1Char(':'));
    s.timeoutSeconds = spe_timeout->value();
    s.onRecovery = chb_recovery->isChecked();
    s.repeatMinutes = spe_repeat->value();
    s.notifyDesktop = chb_notify->isChecked();
    return s;
}

// Sets up a new client, mailer and alert, then starts the alert with what the controls hold now,
// saved or not. With no checked number it only lists a line: no test starts and TestFinished is
// not emitted.
void AlertsDialog::SendTestMessage() {
    if (FTestRunning)
        return;
    lst_results->clear();
    const QStringList numbers = CheckedNumbers();
    if (numbers.isEmpty()) {
        lst_results->addItem(T(kNoNumbers));
        return;
    }
    // A fresh client for every test: a cancelled one may still be closing.
    if (FClient) {
        // deleteLater keeps the old client alive until control returns to the event loop, while
        // the mailer and alert built on it are replaced below.
        FClient->OnRequestDone = nullptr;
        FClient->deleteLater();
    }
    FClient = new TSmtpClient(this);
    FMailer = std::make_unique<SmtpClientMailer>(*FClient);
    // SmsAlertHost is a private base, so the conversion must happen here, inside the class;
    // make_unique could not do it.
    SmsAlertHost& host = *this;
    FAlert = std::make_unique<SmsAlert>(host, *FMailer);
    FAlert->SetSettings(Settings());
    SmsAlert* alert = FAlert.get();
    // The captured pointer ties the callback to its own test: a reply for a replaced alert, or one
    // after the test has ended, is ignored. Running is asked after the reply is handled, because
    // that step may finish the last message.
    FClient->OnRequestDone = [this, alert](TSmtpClientBase*, TSmtpRequest rq, quint16 code) {
        if (alert != FAlert.get() || !FTestRunning)
            return;
        alert->SmtpClientRequestDone(rq, code);
        if (!alert->Running() && FTestRunning)
            EndTest(T(kTestDone));
    };
    // The bar counts the messages the server accepted: a test whose every message failed
    // must not end on a full bar.
    FSent = 0;
    FReason.clear();
    pb_test->setRange(0, int(numbers.size()));
    pb_test->setValue(0);
    pb_test->setFormat(T(kTestProgress));
    pb_test->setTextVisible(true);
    // Set before StartSmsAlert, as the callback discards replies while it is false.
    FTestRunning = true;
    btn_test->setEnabled(false);
    btn_cancelTest->setEnabled(true);
    FAlert->StartSmsAlert();
    // The alert may already be over when StartSmsAlert returns, for instance if nothing could be
    // started. No callback would then end the test, so it ends here.
    if (!FAlert->Running() && FTestRunning)
        EndTest(T(kTestDone));
}

void AlertsDialog::CancelTest() {
    if (!FTestRunning)
        return;
    // Ending the test first makes FTestRunning false, and the callback is removed before Abort, so
    // the abort can't add results or a second closing line.
    EndTest(T(kTestCancelled));
    FClient->OnRequestDone = nullptr;
    FClient->Abort();
}

// Leaves the client, mailer and alert in place until the next test or the destructor, because this
// may be running inside the client's own callback.
void AlertsDialog::EndTest(const QString& line) {
    FTestRunning = false;
    lst_results->addItem(line);
    btn_test->setEnabled(true);
    btn_cancelTest->setEnabled(false);
    emit TestFinished();
}

// Qt also comes here for Escape and the window's close button, so those stop a running test too.
void AlertsDialog::reject() {
    CancelTest();
    QDialog::reject();
}

// Returns the texts as listed, in list order, without applying the number rule.
QStringList AlertsDialog::CheckedNumbers() const {
    QStringList out;
    for (int i = 0; i < S.numbers->count(); ++i)
        if (S.numbers->checked(i))
            out << S.numbers->itemText(i);
    return out;
}

QString AlertsDialog::SenderTag() const {
    return S.ed_from->text();
}

QString AlertsDialog::AlertText() const {
    return T(kTestText);
}

QString AlertsDialog::SmtpHost() const {
    return S.ed_host->text();
}

QString AlertsDialog::SmtpPort() const {
    return S.ed_port->text();
}

void AlertsDialog::ReportSmsResult(const QString& text) {
    // The reason of a failed message always shows here (the result line names it only
    // with the extended settings).
    const QString reason = std::exchange(FReason, QString());
    const QString shown =
        QLatin1String(SmsTexts::kReasonOpen) + reason + QLatin1String(SmsTexts::kReasonClose);
    lst_results->addItem(reason.isEmpty() || text.endsWith(shown) ? text : text + shown);
    lst_results->scrollToBottom();
}

// Must come before the number's ReportSmsResult, which picks up the reason stored here. Only sent
// messages move the bar: with three numbers and one failure it stops at 2 of 3.
void AlertsDialog::SmsMessageResult(const QString&, bool sent, const QString& reason,
                                    const QString&) {
    FReason = sent ? QString() : reason;
    if (sent)
        pb_test->setValue(++FSent);
}
