#include "alert/ModemChannel.h"

#include "alert/AlertTexts.h"
#include "alert/ModemTexts.h"
#include "alert/SmsPdu.h"
#include "platform/FailureKinds.h"

namespace {

constexpr char kAfterFreeText[] = " ("; // the down text's "(down since ...)"

// Cuts the piece of text at [from, from + size) by at least excess units, ending it with the
// marker; returns the units it gave back. A surrogate pair is never split.
qsizetype CutPiece(QString& text, qsizetype from, qsizetype size, qsizetype excess) {
    const QLatin1String marker(ModemTexts::kCutMarker);
    if (size <= marker.size())
        return 0; // the marker would be no shorter
    qsizetype keep = qMax<qsizetype>(0, size - excess - marker.size());
    if (keep > 0 && text[from + keep - 1].isHighSurrogate())
        --keep;
    text.replace(from, size, text.mid(from, keep) + marker);
    return size - (keep + marker.size());
}

} // namespace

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

QString ModemChannel::fitted(const AlertMessage& message, int maxParts) {
    QString text = message.text;
    if (SmsPdu::unitsBeyond(text, maxParts) == 0)
        return text;
    // "<tag>: " leads the text; the free text lies after it, inside the facts.
    const QString sep = QLatin1String(AlertTexts::kTagSeparator);
    const qsizetype bodyFrom = message.tag.isEmpty() || !text.startsWith(message.tag + sep)
                                   ? 0
                                   : message.tag.size() + sep.size();
    qsizetype tagSize = bodyFrom > 0 ? message.tag.size() : 0;
    // "...: <free text> (down since ...)": framed so a host or a time holding the same
    // characters is never taken for it.
    const QString framed = sep + message.freeText + QLatin1String(kAfterFreeText);
    qsizetype freeAt = message.freeText.isEmpty() ? -1 : text.lastIndexOf(framed);
    freeAt = freeAt >= 0 && freeAt + 1 >= bodyFrom ? freeAt + sep.size() : -1;
    qsizetype freeSize = freeAt >= 0 ? message.freeText.size() : 0;

    auto cutFree = [&](qsizetype excess) {
        const qsizetype gained = freeAt >= 0 ? CutPiece(text, freeAt, freeSize, excess) : 0;
        freeSize -= gained;
        return gained;
    };
    auto cutTag = [&](qsizetype excess) {
        const qsizetype gained = tagSize > 0 ? CutPiece(text, 0, tagSize, excess) : 0;
        tagSize -= gained;
        if (freeAt >= 0)
            freeAt -= gained;
        return gained;
    };
    // A pair that lands on a part's end costs a unit: count again after each cut.
    for (qsizetype excess = SmsPdu::unitsBeyond(text, maxParts); excess > 0;
         excess = SmsPdu::unitsBeyond(text, maxParts)) {
        // The longer of the user's two pieces goes first: a long tag need not cost a short text.
        const bool freeFirst = freeSize >= tagSize;
        qsizetype gained = freeFirst ? cutFree(excess) : cutTag(excess);
        if (gained < excess)
            gained += freeFirst ? cutTag(excess - gained) : cutFree(excess - gained);
        if (gained <= 0)
            break; // facts alone beyond the bound: the parts' own cut takes the end
    }
    return text;
}

void ModemChannel::send(const AlertMessage& message, const QString& recipient) {
    FQueue.append({fitted(message, ModemTexts::kMaxParts), recipient});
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
    // Texts A, A, B, A give a session with two numbers; B and the last A wait, which keeps the
    // order.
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
    // The modem's abort() emits no signal, so the lists are cleared here; a startNext() already
    // queued finds nothing and returns.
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
