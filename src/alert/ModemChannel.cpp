#include "alert/ModemChannel.h"

#include "alert/AlertTexts.h"
#include "platform/FailureKinds.h"

ModemChannel::ModemChannel(NumberSource numbers, QObject* parent)
    : AlertChannel(parent), FNumbers(std::move(numbers)) {
    connect(&FModem, &GsmModem::numberDone, this, &ModemChannel::onNumberDone);
    connect(&FModem, &GsmModem::finished, this, [this] {
        FRunning.clear();
        startNext();
    });
}

QStringList ModemChannel::recipients() const {
    if (!FModem.settings().Enabled() || !FNumbers)
        return {};
    return FNumbers();
}

void ModemChannel::send(const AlertMessage& message, const QString& recipient) {
    FQueue.append({message.text, recipient});
    // The policy asks for every recipient in one go: they share the next session.
    if (!FScheduled && !FModem.busy()) {
        FScheduled = true;
        QMetaObject::invokeMethod(this, &ModemChannel::startNext, Qt::QueuedConnection);
    }
}

void ModemChannel::startNext() {
    FScheduled = false;
    if (FModem.busy() || FQueue.isEmpty())
        return;
    // One session sends one text: the leading requests with the same text.
    const QString text = FQueue.first().text;
    QStringList numbers;
    while (!FQueue.isEmpty() && FQueue.first().text == text) {
        numbers.append(FQueue.first().number);
        FRunning.append(FQueue.takeFirst());
    }
    FModem.send(numbers, text);
}

void ModemChannel::onNumberDone(const GsmModem::Outcome& outcome) {
    emit finished(outcome.number, outcome.sent, outcome.reason,
                  outcome.sent ? QString() : failureKind(outcome.failure));
}

void ModemChannel::abort() {
    FQueue.clear();
    FRunning.clear();
    FModem.abort();
}

QString ModemChannel::failureKind(GsmModem::Failure failure) {
    switch (failure) {
    case GsmModem::Failure::None:
        return {};
    case GsmModem::Failure::Open:
        return QLatin1String(FailureKinds::kConnect);
    case GsmModem::Failure::NoAnswer:
        return QLatin1String(FailureKinds::kTimeout);
    case GsmModem::Failure::Refused:
    case GsmModem::Failure::Flood:
    case GsmModem::Failure::Number:
        break;
    }
    return QLatin1String(FailureKinds::kReply);
}
