/*
 * Builds the modem section of the dialog and runs its test. The constructor lays out the fields
 * and connects the button to sendTest(), which reads the fields through settings(), asks FNumbers
 * for the recipients and hands both to FModem. The modem's finished signal ends the test: its
 * handler shows the outcomes, enables the button again and emits testFinished().
 */
#include "alert/ModemBox.h"

#include "alert/AlertPolicy.h"
#include "alert/GsmModem.h"
#include "alert/ModemTexts.h"
#include "platform/ErrorReport.h"
#include "settings/ConfFile.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

using namespace ModemTexts;

namespace {

QString T(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

ModemBox::ModemBox(ModemChannel::NumberSource numbers, QWidget* parent)
    : QGroupBox(T(kBoxCaption), parent), FNumbers(std::move(numbers)), FModem(new GsmModem(this)) {
    auto* form = new QFormLayout(this);
    ed_device = new QLineEdit(this);
    ed_device->setPlaceholderText(T(kDeviceHint));
    spe_baud = new QSpinBox(this);
    // The range must come before the value: a new QSpinBox stops at 99, so 115200 would be clamped
    // to 99.
    spe_baud->setRange(kMinBaud, kMaxBaud);
    spe_baud->setValue(kDefaultBaud);
    ed_pin = new QLineEdit(this);
    ed_pin->setEchoMode(QLineEdit::Password);
    ed_pin->setPlaceholderText(T(kPinHint));
    ed_pin->setMaxLength(8);
    btn_test = new QPushButton(T(kSendTest), this);
    lb_result = new QLabel(this);
    lb_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lb_result->setWordWrap(true);
    lb_result->setMinimumHeight(lb_result->fontMetrics().lineSpacing()); // no row moves later
    auto* line = new QHBoxLayout;
    line->addWidget(ed_device, 1);
    line->addWidget(btn_test);
    form->addRow(T(kDeviceLabel), line);
    form->addRow(T(kBaudLabel), spe_baud);
    form->addRow(T(kPinLabel), ed_pin);
    form->addRow(QString(), lb_result);
    connect(btn_test, &QPushButton::clicked, this,
            [this] { ErrorReport::run([&] { sendTest(); }); });
    connect(FModem, &GsmModem::finished, this, [this](const QList<GsmModem::Outcome>& outcomes) {
        QStringList lines;
        // The two-argument arg() fills both places in one pass, so a "%2" inside a number is not
        // taken for a place.
        for (const GsmModem::Outcome& o : outcomes)
            lines.append(T(kTestResult).arg(o.number, o.sent ? T(kTestSent) : o.reason));
        lb_result->setText(lines.join(QLatin1Char('\n')));
        btn_test->setEnabled(true);
        emit testFinished();
    });
}

ModemBox::~ModemBox() = default;

void ModemBox::setSettings(const ModemSettings& s) {
    ed_device->setText(s.device);
    spe_baud->setValue(s.baud);
    ed_pin->setText(s.pin);
}

// Goes through a temporary ConfFile so that ModemSettings::read() applies its rules here too; with
// nullptr for the problems, a value that does not parse gives its default without a message.
ModemSettings ModemBox::settings() const {
    ConfFile conf;
    conf.setValue(QString::fromLatin1(kDevice), ed_device->text().trimmed());
    conf.setValue(QString::fromLatin1(kBaud), QString::number(spe_baud->value()));
    conf.setValue(QString::fromLatin1(kPin), ed_pin->text().trimmed());
    return ModemSettings::read(conf, nullptr);
}

void ModemBox::setNumberPlan(const PhoneNumber::Plan& plan) {
    FModem->setNumberPlan(plan);
}

void ModemBox::sendTest() {
    const ModemSettings s = settings();
    if (!s.Enabled()) {
        lb_result->setText(T(kTestNoDevice));
        return;
    }
    // Calling an empty std::function throws, so a missing source counts as no numbers.
    const QStringList numbers = FNumbers ? FNumbers() : QStringList();
    if (numbers.isEmpty()) {
        lb_result->setText(T(kTestNoNumbers));
        return;
    }
    FModem->setSettings(s);
    // Disabled before send(), because the finished handler enables it: in the other order, an
    // outcome reported from within send() would leave the button disabled.
    btn_test->setEnabled(false);
    lb_result->setText(T(kTestSending));
    FModem->send(numbers, AlertPolicy::testMessage().text);
}
