#include "alert/SmsMailChannel.h"

#include "alert/SmsAlertHost.h"
#include "alert/SmsTexts.h"
#include "alert/SmtpClientMailer.h"
#include "smtp/SmtpClient.h"

#include <utility>

namespace {

QString txt(const char* text) {
    return QString::fromLatin1(text);
}

} // namespace

// Another host's alert: the main alert's numbers, server and sender tag, its own client, and
// its results on the main host's list.
class SmsMailChannel::Lane : private SmsAlertHost {
public:
    Lane(const QString& host, SmsAlertHost& main, const std::function<bool()>& ending)
        : Main(main), Client(std::make_unique<TSmtpClient>()), Mailer(*Client),
          Alert(*this, Mailer) {
        Alert.SetHostLabel(host);
        Client->OnRequestDone = [this, ending](TSmtpClientBase*, TSmtpRequest rq, quint16 code) {
            if (!ending())
                Alert.SmtpClientRequestDone(rq, code);
        };
    }
    ~Lane() override { Client->OnRequestDone = nullptr; }

    SmsAlert& alert() { return Alert; }

private:
    QStringList CheckedNumbers() const override { return Main.CheckedNumbers(); }
    QString SenderTag() const override { return Main.SenderTag(); }
    QString AlertText() const override { return Main.AlertText(); }
    QString SmtpHost() const override { return Main.SmtpHost(); }
    QString SmtpPort() const override { return Main.SmtpPort(); }
    void ReportSmsResult(const QString& text) override { Main.ReportSmsResult(text); }
    void SmsMessageResult(const QString& number, bool sent, const QString& reason,
                          const QString& kind) override {
        Main.SmsMessageResult(number, sent, reason, kind);
    }
    void Beep() override { Main.Beep(); }

    SmsAlertHost& Main;
    std::unique_ptr<TSmtpClient> Client;
    SmtpClientMailer Mailer;
    SmsAlert Alert;
};

SmsMailChannel::SmsMailChannel(SmsAlertHost& host, SmsMailer& mainMailer,
                               std::function<bool()> ending, QObject* parent)
    : AlertChannel(parent), Host(host), Ending(std::move(ending)), Main(host, mainMailer) {
    Main.OnMessageResult = [this](const AlertOutcome& o) { emit delivered(o); };
}

SmsMailChannel::~SmsMailChannel() = default;

QString SmsMailChannel::name() const {
    return txt(kName);
}

QStringList SmsMailChannel::recipients() const {
    QStringList numbers;
    for (const QString& item : Host.CheckedNumbers())
        numbers.append(Settings.sms.Number(item));
    return numbers;
}

void SmsMailChannel::send(const AlertMessage& message, const QString& recipient) {
    Q_UNUSED(recipient); // the numbers are the alert's own
    sendWhole(message);
}

void SmsMailChannel::abort() {
    clearSmsLists();
}

QString SmsMailChannel::HostText(const QString& host, const QString& text) {
    return text.trimmed().isEmpty() ? txt(SmsTexts::kHostDownBare).arg(host)
                                    : txt(SmsTexts::kHostDown).arg(host, text.trimmed());
}

SmsAlert& SmsMailChannel::AlertFor(const QString& host, bool mainHost) {
    if (mainHost)
        return Main;
    auto& lane = Lanes[host];
    if (!lane) {
        lane = std::make_unique<Lane>(host, Host, Ending);
        lane->alert().SetSettings(Settings);
        lane->alert().OnMessageResult = [this](const AlertOutcome& o) { emit delivered(o); };
    }
    return lane->alert();
}

// The designed texts: the main host's alert is the group's text, another host's names it (and
// why it is down) first; the recovery says how long it lasted. A note (held for the uplink)
// follows the text.
void SmsMailChannel::sendWhole(const AlertMessage& m) {
    SmsAlert::Kind kind = SmsAlert::Kind::Alert;
    QString text;
    if (m.kind == AlertMessage::Kind::Up) {
        kind = SmsAlert::Kind::Recovery;
        text = SmsAlert::RecoveryText(m.host, m.downSeconds);
    } else if (m.kind == AlertMessage::Kind::Healthy) {
        kind = SmsAlert::Kind::Recovery;
        text = m.text;
    } else if (m.kind == AlertMessage::Kind::Degraded ||
               m.kind == AlertMessage::Kind::PathChanged) {
        text = m.text;
    } else {
        if (m.kind == AlertMessage::Kind::Repeat)
            kind = SmsAlert::Kind::Repeat;
        text = m.mainHost ? m.alertText
                          : HostText(m.reason.isEmpty()
                                         ? m.host
                                         : m.host + txt(SmsTexts::kDownBecause).arg(m.reason),
                                     m.alertText);
    }
    // The main host's SMS is the designed text alone; its path goes by the other channels.
    if (m.kind != AlertMessage::Kind::Up && !m.mainHost)
        text += fittedPath(m, text);
    AlertFor(m.host, m.mainHost).Send(kind, text + m.note, m.host);
}

// The path goes after the text in the longest form that keeps the body within one SMS; none
// goes when even the shortest would not fit.
QString SmsMailChannel::fittedPath(const AlertMessage& m, const QString& text) const {
    const QString separator = txt(SmsTexts::kPathSeparator);
    const qsizetype used = SmsAlert::BodyText(Host.SenderTag(), text + m.note).size();
    const qsizetype room = SmsTexts::kSmsChars - used - separator.size();
    for (const QString& form : m.pathForms)
        if (form.size() <= room)
            return separator + form;
    return {};
}

void SmsMailChannel::heldForUplink(const AlertMessage& message) {
    Q_UNUSED(message); // every host's line is the same
    Host.ReportSmsResult(txt(SmsTexts::kHeld));
}

void SmsMailChannel::linkCameUp(const QString& host, bool mainHost) {
    if (mainHost) {
        Main.DropWaitingAlert();
        return;
    }
    if (const auto it = Lanes.find(host); it != Lanes.end())
        it->second->alert().DropWaitingAlert();
}

bool SmsMailChannel::busy() const {
    if (Main.Running() || Main.AlertWaiting())
        return true;
    for (const auto& [host, lane] : Lanes)
        if (lane->alert().Running() || lane->alert().AlertWaiting())
            return true;
    return false;
}

void SmsMailChannel::setSettings(const AlertSettings& settings) {
    Settings = settings;
    Main.SetSettings(settings);
    for (auto& [host, lane] : Lanes)
        lane->alert().SetSettings(settings);
}

void SmsMailChannel::clearSmsLists() {
    Main.ClearSmsList();
    for (auto& [host, lane] : Lanes)
        lane->alert().ClearSmsList();
}
