#include "alert/SmsAlertPanel.h"

#include "BuildConfig.h"
#include "alert/RecipientList.h"
#include "alert/SmsTexts.h"
#include "platform/MaskedInputQuery.h"
#include "platform/MessageBox.h"
#include "platform/SystemSound.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QUrl>

SmsAlertPanel::SmsAlertPanel(Controls controls, ResultSink report)
    : C(controls), Report(std::move(report)) {}

// Defined here because SystemSound is only forward-declared in the header, and unique_ptr needs
// the complete type to delete it.
SmsAlertPanel::~SmsAlertPanel() = default;

bool SmsAlertPanel::IsGsmNumber(const QString& text) const {
    return FRule.Accepts(text);
}

bool SmsAlertPanel::AskNumber(QString& value) {
    if (!MaskedInputQuery(QString::fromLatin1(SmsTexts::kNumberCaption), FRule.Prompt(), false,
                          value))
        return false;
    if (IsGsmNumber(value))
        return true;
    const QString why = FRule.Refusal(value);
    MessageBox::show(QString::fromLatin1(SmsTexts::kInvalidNumber) +
                     (why.isEmpty() ? QString() : QLatin1Char('\n') + why));
    return false;
}

void SmsAlertPanel::btn_addClick() {
    QString value;
    if (AskNumber(value))
        C.chLstBox_gsm->addItem(value);
}

void SmsAlertPanel::btn_changeClick() {
    const int index = C.chLstBox_gsm->ItemIndex();
    if (index < 0)
        return;
    QString value = C.chLstBox_gsm->itemText(index);
    if (!AskNumber(value))
        return;
    // The prompt runs a nested event loop: the item may be gone by now.
    if (index < C.chLstBox_gsm->count())
        C.chLstBox_gsm->setItemText(index, value);
}

void SmsAlertPanel::btn_delClick() {
    const int index = C.chLstBox_gsm->ItemIndex();
    if (index >= 0)
        C.chLstBox_gsm->deleteItem(index);
}

void SmsAlertPanel::btn_sms2emailClick() {
    // The browser's answer is not looked at.
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(BuildConfig::kSmsActivationUrl)));
}

// Returns the item texts uncut; SmsAlert::Start reduces them to numbers and sends nothing when the
// list is empty.
QStringList SmsAlertPanel::CheckedNumbers() const {
    QStringList out;
    for (int i = 0; i < C.chLstBox_gsm->count(); ++i)
        if (C.chLstBox_gsm->checked(i))
            out << C.chLstBox_gsm->itemText(i);
    return out;
}

QString SmsAlertPanel::SenderTag() const {
    return C.ed_from->text();
}

QString SmsAlertPanel::AlertText() const {
    return C.ed_smstext->text();
}

QString SmsAlertPanel::SmtpHost() const {
    return C.ed_host->text();
}

QString SmsAlertPanel::SmtpPort() const {
    return C.ed_port->text();
}

// The sink may be empty; calling an empty std::function would throw.
void SmsAlertPanel::ReportSmsResult(const QString& text) {
    if (Report)
        Report(text);
}

void SmsAlertPanel::Beep() {
    if (!FSound)
        FSound = std::make_unique<SystemSound>();
    FSound->Play();
}
