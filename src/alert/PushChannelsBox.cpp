/*
 * Lets the user edit the ntfy, webhook and Telegram settings and post a test message through each
 * channel. setSettings keeps the whole object in FBase and fills the widgets; settings() lays the
 * widgets' text over FBase in a scratch ConfFile and parses the result. A test installs those
 * parsed settings into FTests, a policy kept apart for this box, and its testOutcome signal brings
 * the result back to the row with the same channel name.
 */
#include "alert/PushChannelsBox.h"

#include "alert/AlertChannel.h"
#include "alert/AlertPolicy.h"
#include "alert/AlertTexts.h"
#include "alert/PushChannels.h"
#include "platform/ErrorReport.h"
#include "settings/ConfFile.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QString T(const char* text) {
    return QString::fromUtf8(text);
}

// Indexed by Channel, so the order must follow that enum. The same strings are compared with
// AlertChannel::name() and AlertOutcome::channel; a differing name would leave a row without its
// result.
const char* const kNames[] = {"ntfy", "webhook", "telegram"};

} // namespace

PushChannelsBox::PushChannelsBox(QWidget* parent)
    : QGroupBox(T(AlertTexts::kBoxCaption), parent), FTests(new AlertPolicy(this)) {
    auto* form = new QFormLayout(this);
    ed_ntfyUrl = new QLineEdit(this);
    ed_ntfyUrl->setPlaceholderText(T(AlertTexts::kOffHint));
    ed_ntfyToken = new QLineEdit(this);
    ed_ntfyToken->setEchoMode(QLineEdit::Password);
    ed_ntfyPriority = new QLineEdit(this);
    ed_webhookUrl = new QLineEdit(this);
    ed_webhookUrl->setPlaceholderText(T(AlertTexts::kOffHint));
    cb_webhookFormat = new QComboBox(this);
    cb_webhookFormat->addItem(T(AlertKeys::kFormatJson));
    cb_webhookFormat->addItem(T(AlertKeys::kFormatSlack));
    ed_telegramToken = new QLineEdit(this);
    ed_telegramToken->setEchoMode(QLineEdit::Password);
    ed_telegramToken->setPlaceholderText(T(AlertTexts::kOffHint));
    ed_telegramChatId = new QLineEdit(this);
    // The buttons must exist before the rows are laid out below, as row() places btn_test[c].
    for (int c = 0; c < ChannelCount; ++c) {
        btn_test[c] = new QPushButton(T(AlertTexts::kSendTest), this);
        lb_result[c] = new QLabel(this);
        lb_result[c]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // A long refusal wraps; one line is kept free so the first result moves no row.
        lb_result[c]->setWordWrap(true);
        lb_result[c]->setMinimumHeight(lb_result[c]->fontMetrics().lineSpacing());
        // c is captured by value: the loop variable is gone by the time of a click.
        connect(btn_test[c], &QPushButton::clicked, this,
                [this, c] { ErrorReport::run([&] { sendTest(Channel(c)); }); });
    }
    const auto row = [&](QWidget* a, QWidget* b, int c) {
        auto* line = new QHBoxLayout;
        line->addWidget(a, 2);
        if (b)
            line->addWidget(b, 1);
        line->addWidget(btn_test[c]);
        return line;
    };
    form->addRow(T(AlertTexts::kNtfyLabel), row(ed_ntfyUrl, ed_ntfyPriority, Ntfy));
    form->addRow(T(AlertTexts::kTokenLabel), ed_ntfyToken);
    form->addRow(QString(), lb_result[Ntfy]);
    form->addRow(T(AlertTexts::kWebhookLabel), row(ed_webhookUrl, cb_webhookFormat, Webhook));
    form->addRow(QString(), lb_result[Webhook]);
    form->addRow(T(AlertTexts::kTelegramLabel), row(ed_telegramToken, ed_telegramChatId, Telegram));
    form->addRow(QString(), lb_result[Telegram]);
    ed_ntfyPriority->setPlaceholderText(T(AlertTexts::kPriorityHint));
    ed_telegramChatId->setPlaceholderText(T(AlertTexts::kChatIdHint));

    connect(FTests, &AlertPolicy::testOutcome, this, [this](const AlertOutcome& o) {
        for (int c = 0; c < ChannelCount; ++c) {
            if (o.channel != QLatin1String(kNames[c]))
                continue;
            // The arg() call with several strings fills all places in one pass, so a "%1" inside
            // the reason is not replaced in turn.
            lb_result[c]->setText(
                o.sent ? T(AlertTexts::kTestSent).arg(o.channel, o.recipient)
                       : T(AlertTexts::kTestFailed).arg(o.channel, o.recipient, o.reason));
            // Enabled before the signal, so a listener may start the next test at once.
            btn_test[c]->setEnabled(true);
            emit testFinished(c);
        }
    });
}

PushChannelsBox::~PushChannelsBox() = default;

void PushChannelsBox::setSettings(const PushSettings& s) {
    FBase = s;
    ed_ntfyUrl->setText(s.ntfyUrl.toString());
    ed_ntfyToken->setText(s.ntfyToken);
    ed_ntfyPriority->setText(s.ntfyPriority);
    ed_webhookUrl->setText(s.webhookUrl.toString());
    // The comparison gives 0 for Json and 1 for Slack, which is the order in which the constructor
    // adds the items.
    cb_webhookFormat->setCurrentIndex(s.webhookFormat == PushSettings::WebhookFormat::Slack);
    ed_telegramToken->setText(s.telegramToken);
    ed_telegramChatId->setText(s.telegramChatId);
}

PushSettings PushChannelsBox::settings() const {
    // Read back through the file's own checks, so the dialog keeps only what would be used.
    ConfFile conf;
    // The base goes in first and the fields over it; the other way round the old values would win
    // over what was typed.
    FBase.write(conf);
    const auto put = [&conf](const char* key, const QString& value) {
        conf.setValue(QString::fromLatin1(key), value.trimmed());
    };
    put(AlertKeys::kNtfyUrl, ed_ntfyUrl->text());
    put(AlertKeys::kNtfyToken, ed_ntfyToken->text());
    put(AlertKeys::kNtfyPriority, ed_ntfyPriority->text());
    put(AlertKeys::kWebhookUrl, ed_webhookUrl->text());
    put(AlertKeys::kWebhookFormat, cb_webhookFormat->currentText());
    put(AlertKeys::kTelegramToken, ed_telegramToken->text());
    put(AlertKeys::kTelegramChatId, ed_telegramChatId->text());
    // With no problems list a refused value vanishes silently: a priority of "9" comes back empty,
    // and a plain http ntfy address beside a token comes back as no address.
    return PushSettings::read(conf, nullptr);
}

void PushChannelsBox::sendTest(Channel channel) {
    PushChannels::install(*FTests, settings());
    for (AlertChannel* c : FTests->channels()) {
        if (c->name() == QLatin1String(kNames[channel])) {
            // The label and button are set before the call, so that an outcome arriving during it
            // is not overwritten by the "sending" state.
            lb_result[channel]->setText(T(AlertTexts::kTestSending));
            btn_test[channel]->setEnabled(false);
            FTests->sendTest(c);
            return;
        }
    }
    // No channel of that name was installed, for example because its address is empty or was
    // refused.
    lb_result[channel]->setText(T(AlertTexts::kTestNotSet));
}
