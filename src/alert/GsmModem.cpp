/*
 * Runs one SMS job at a time over a serial port as a state machine. enter() writes a state's
 * command and arms the timer; onReadyRead() gathers the reply and hands its final line to
 * onFinal(), which picks the next state, while onTimeout() retries, carries on or gives up. After
 * the set-up, nextNumber() and submitPart() work through the numbers and their message parts.
 * Session failures go through failSession(), which like the normal end reaches finishJob(), where
 * the port is closed before the results are reported. FStep moves with each armed state, so a loop
 * holding an older value knows that the dialogue went on.
 */
#include "alert/GsmModem.h"

#include "alert/GsmAlphabet.h"
#include "alert/ModemErrors.h"
#include "alert/ModemTexts.h"
#include "alert/PhoneNumber.h"
#include "alert/SmsPdu.h"
#include "platform/PeerText.h"
#include "smtp/SecretScrubber.h"

#include <QSerialPort>

#include <algorithm>
#include <iterator>

using namespace ModemTexts;

namespace {

// How long each state waits for the modem, and what it waits for (for the reason).
struct Step {
    GsmModem::State state;
    int waitMs;
    const char* waitingFor;
};

constexpr Step kSteps[] = {
    {GsmModem::State::Attention, kShortWait, kWaitAttention},
    {GsmModem::State::EchoOff, kShortWait, kWaitEchoOff},
    {GsmModem::State::NumericErrors, kShortWait, kWaitErrors},
    {GsmModem::State::PinQuery, kSimWait, kWaitPinQuery},
    {GsmModem::State::Iccid, kShortWait, kWaitIccid},
    {GsmModem::State::PinEntry, kSimWait, kWaitPinEntry},
    {GsmModem::State::PinRetries, kShortWait, kWaitPinRetries},
    {GsmModem::State::Registration, kShortWait, kWaitRegistration},
    {GsmModem::State::EpsRegistration, kShortWait, kWaitEpsRegistration},
    {GsmModem::State::Pause, kRegistrationPause, ""},
    {GsmModem::State::CharacterSet, kShortWait, kWaitCharacterSet},
    {GsmModem::State::MessageFormat, kShortWait, kWaitFormat},
    {GsmModem::State::SubmitCommand, kPromptWait, kWaitPrompt},
    {GsmModem::State::SubmitBody, kSubmitWait, kWaitSubmit},
};

// Idle and Opening have no row in kSteps, so they must not be armed or looked up here. A new state
// that waits needs a row: the assertion is checked in debug builds only.
const Step& StepOf(GsmModem::State state) {
    const auto it = std::find_if(std::begin(kSteps), std::end(kSteps),
                                 [state](const Step& s) { return s.state == state; });
    Q_ASSERT(it != std::end(kSteps));
    return *it;
}

QByteArray Latin1(const char* text) {
    return QByteArray(text);
}

// "+CREG: <n>,<stat>[,...]" (a read answer) or "+CREG: <stat>[,...]" (an unsolicited one).
int RegistrationStatus(const QByteArray& line, const char* prefix) {
    // With two or more fields the second is the status: "0,5" after the prefix gives 5, while "2"
    // alone gives 2. A field that is no number gives -1, which callers treat as no status.
    const QList<QByteArray> fields = line.mid(qsizetype(strlen(prefix))).split(',');
    const QByteArray field = (fields.size() >= 2 ? fields[1] : fields[0]).trimmed();
    bool ok = false;
    const int stat = field.toInt(&ok);
    return ok ? stat : -1;
}

// Registered, home or roaming, for everything or for SMS only (TS 27.007 +CREG/+CEREG <stat>).
bool Registered(int stat) {
    return stat == 1 || stat == 5 || stat == 6 || stat == 7 || stat == 9 || stat == 10;
}

// Empty for the registered values and for unlisted ones; afterRegistration() then shows the
// modem's line without a meaning after it.
QString StatusMeaning(int stat) {
    switch (stat) {
    case 0:
        return QStringLiteral("not searching");
    case 2:
        return QStringLiteral("searching");
    case 3:
        return QStringLiteral("registration denied");
    case 4:
        return QStringLiteral("unknown");
    case 8:
        return QStringLiteral("emergency services only");
    default:
        return {};
    }
}

// Three significant digits without trailing zeros: 1500 ms reads "1.5" and 20000 ms reads "20".
QString Seconds(int ms) {
    return QString::number(ms / 1000.0, 'g', 3);
}

} // namespace

GsmModem::GsmModem(QObject* parent)
    : QObject(parent), FReader(kMaxLineBytes, kMaxReplyLines, kMaxReplyBytes) {
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &GsmModem::onTimeout);
}

GsmModem::~GsmModem() = default;

void GsmModem::setSettings(const ModemSettings& settings) {
    // Only a changed PIN lifts the refusal held in memory. The refusal file is still asked about
    // the new PIN in afterIccid().
    if (settings.pin != FSettings.pin)
        FRefusedPin.clear();
    FSettings = settings;
}

void GsmModem::send(const QStringList& numbers, const QString& text) {
    // Assigning replaces a job that was already waiting, and the replaced one gets no outcome.
    if (busy()) {
        FWaiting = Job{numbers, text};
        return;
    }
    begin(Job{numbers, text});
}

int GsmModem::scaled(int ms) const {
    // At least 1 ms, so a very small scale does not turn a wait into a zero timeout.
    return qMax(1, int(ms * FTimeScale));
}

void GsmModem::begin(const Job& job) {
    FJob = job;
    FOutcomes.clear();
    // -1 means that no number has been reached; failSession() then reports the failure for the
    // whole list.
    FNumberIndex = -1;
    FParts.clear();
    FPartIndex = 0;
    FInfo.clear();
    FAttentionTries = 0;
    FPinSent = false;
    FIccid.clear();
    FPinRefusal.clear();
    FRefusalNotKept.clear();
    FRegistration.clear();
    FSearching = false;
    // Only a first choice: onFinal() falls back to PDU mode when the modem refuses the character
    // set or the text format.
    FTextMode = GsmAlphabet::fitsTextMode(job.text) && job.text.size() <= kTextModeChars;
    // Makes busy() true before the port is open, so a send() made before a queued failure is
    // handled waits its turn.
    FState = State::Opening;

    // A failure to start is still told through the event loop, never from inside send().
    if (!FSettings.Enabled()) {
        QMetaObject::invokeMethod(
            this, [this] { failSession(QString::fromLatin1(kNoDevice), Failure::Open); },
            Qt::QueuedConnection);
        return;
    }
    FPort = std::make_unique<QSerialPort>();
    FPort->setPortName(FSettings.device);
    FPort->setBaudRate(FSettings.baud);
    FPort->setDataBits(QSerialPort::Data8);
    FPort->setParity(QSerialPort::NoParity);
    FPort->setStopBits(QSerialPort::OneStop);
    FPort->setFlowControl(QSerialPort::NoFlowControl);
    if (!FPort->open(QIODevice::ReadWrite)) {
        const QString reason =
            QString::fromLatin1(kCannotOpen)
                .arg(PeerText::oneLine(FSettings.device), PeerText::oneLine(FPort->errorString()));
        FPort.reset();
        QMetaObject::invokeMethod(
            this, [this, reason] { failSession(reason, Failure::Open); }, Qt::QueuedConnection);
        return;
    }
    // Bytes left from before could otherwise be taken for the answer to the first command.
    FPort->clear();
    connect(FPort.get(), &QSerialPort::readyRead, this, &GsmModem::onReadyRead);
    connect(FPort.get(), &QSerialPort::errorOccurred, this, &GsmModem::onPortError);
    enter(State::Attention);
}

void GsmModem::arm(State state) {
    FState = state;
    // onReadyRead() compares this count to notice that a line it handled has already started
    // another step.
    ++FStep;
    FTimer.start(scaled(StepOf(state).waitMs));
}

// `shown` is what the reasons quote in place of the command, so PIN entry passes a text of its
// own. The collected lines and the reader's bounds are reset before the write, so the new reply
// starts from nothing.
void GsmModem::sendCommand(const QByteArray& command, const QString& shown) {
    FInfo.clear();
    FShown = shown;
    FReader.startReply();
    FPort->write(command + kCommandEnd);
}

void GsmModem::enter(State state) {
    QByteArray command;
    switch (state) {
    case State::Attention:
        ++FAttentionTries;
        command = Latin1(kAttention);
        break;
    case State::EchoOff:
        command = Latin1(kEchoOff);
        break;
    case State::NumericErrors:
        command = Latin1(kNumericErrors);
        break;
    case State::PinQuery:
        command = Latin1(kPinQuery);
        break;
    case State::Iccid:
        command = Latin1(kIccidQuery);
        break;
    case State::PinRetries:
        command = Latin1(kPinRetriesQuery);
        break;
    case State::PinEntry:
        command = QString::fromLatin1(kPinEntry).arg(FSettings.pin).toLatin1();
        sendCommand(command, QString::fromLatin1(kPinEntryShown));
        arm(state);
        return;
    case State::Registration:
        command = Latin1(kRegistration);
        break;
    case State::EpsRegistration:
        command = Latin1(kEpsRegistration);
        break;
    case State::CharacterSet:
        command = Latin1(kCharacterSet);
        break;
    case State::MessageFormat:
        command = Latin1(FTextMode ? kTextFormat : kPduFormat);
        break;
    case State::SubmitCommand: {
        const Submission& part = FParts[FPartIndex];
        sendCommand(part.command, QString::fromLatin1(kSubmitShown));
        arm(state);
        return;
    }
    case State::Pause:
        arm(state);
        return;
    // Nothing to write for these: onPrompt() sends the message body itself and arms SubmitBody
    // directly.
    case State::Idle:
    case State::Opening:
    case State::SubmitBody:
        return;
    }
    sendCommand(command, QString::fromLatin1(command));
    arm(state);
}

void GsmModem::onReadyRead() {
    if (!FPort)
        return;
    // Read even in the states that drop the bytes, so they do not stay in the port and turn up in
    // the next command's reply.
    const QByteArray bytes = FPort->readAll();
    if (FState == State::Pause || FState == State::Opening || FState == State::Idle)
        return; // unsolicited codes between commands
    QList<ModemLineReader::Item> items;
    // The items are handled before the bound is judged: if one of them ends the step, the overflow
    // is no longer reported.
    const bool withinBounds = FReader.feed(bytes, items);
    const quint64 step = FStep;
    for (const ModemLineReader::Item& item : items) {
        if (FStep != step || !FPort)
            return; // a final result moved on; the rest answers nothing we asked
        if (item.prompt) {
            onPrompt();
        } else if (ModemErrors::isFinal(item.line)) {
            onFinal(item.line);
        } else {
            FInfo.append(item.line);
        }
    }
    if (withinBounds || FStep != step || !FPort)
        return;
    const int bound = FReader.bound();
    switch (FReader.overflow()) {
    case ModemLineReader::Overflow::LineTooLong:
        failSession(QString::fromLatin1(kLineTooLong).arg(bound), Failure::Flood);
        break;
    case ModemLineReader::Overflow::TooManyLines:
        failSession(QString::fromLatin1(kTooManyLines).arg(bound).arg(FShown), Failure::Flood);
        break;
    case ModemLineReader::Overflow::TooManyBytes:
        failSession(QString::fromLatin1(kTooManyBytes).arg(bound).arg(FShown), Failure::Flood);
        break;
    case ModemLineReader::Overflow::None:
        break;
    }
}

QByteArray GsmModem::masked(const QByteArray& line) const {
    // A modem that echoes its commands repeats the PIN: no reason carries it.
    if (FSettings.pin.isEmpty())
        return line;
    // Replaces each occurrence in a copy, so digits that merely equal the PIN are masked as well.
    return QByteArray(line).replace(FSettings.pin.toLatin1(), SecretScrubber::kMask);
}

QString GsmModem::refused(const QByteArray& line) const {
    return QString::fromLatin1(kRefused).arg(FShown, ModemErrors::describe(masked(line)));
}

// The one place where a final result moves the dialogue on. The timer stops first; the next state
// that waits starts it again with its own time.
void GsmModem::onFinal(const QByteArray& line) {
    FTimer.stop();
    const bool ok = ModemErrors::isOk(line);
    switch (FState) {
    case State::Attention:
    case State::EchoOff:
        if (!ok)
            return failSession(refused(line), Failure::Refused);
        return enter(FState == State::Attention ? State::EchoOff : State::NumericErrors);
    case State::NumericErrors:
        // Older modems lack it; their errors then read "ERROR" alone.
        return enter(State::PinQuery);
    case State::PinQuery:
        return afterPinQuery(line);
    case State::Iccid:
        // The final line is not passed on: success or error, only the collected lines can hold the
        // card's number.
        return afterIccid();
    case State::PinRetries:
        return afterPinRetries(line);
    case State::PinEntry:
        if (!ok)
            return afterPinRefused(line);
        // The PIN query runs again to see whether the card is ready. With FPinSent set, a card
        // that still asks for its PIN ends the session instead of getting a second try, and the
        // restarted clock gives a busy SIM the full wait.
        FPinSent = true;
        FWaitClock.start();
        return enter(State::PinQuery);
    case State::Registration:
    case State::EpsRegistration:
        return afterRegistration(FState == State::EpsRegistration, line);
    case State::CharacterSet:
        // Without IRA the modem's text set is unknown: PDU mode says exactly what goes.
        if (!ok)
            FTextMode = false;
        return enter(State::MessageFormat);
    case State::MessageFormat:
        // One more round, now with the PDU format. FTextMode is false by then, so a second refusal
        // ends the session.
        if (!ok && FTextMode) {
            FTextMode = false;
            return enter(State::MessageFormat);
        }
        if (!ok)
            return failSession(refused(line), Failure::Refused);
        return startNumbers();
    case State::SubmitCommand:
        // A final result instead of the prompt: the modem took no text.
        return numberFinished(false, refused(line), Failure::Refused);
    case State::SubmitBody:
        if (!ok)
            return numberFinished(false, refused(line), Failure::Refused);
        // A part goes out only after the one before it was accepted. With three parts the index
        // becomes 1, 2 and then 3, which equals the size and finishes the number. A refused part
        // ends the number even though earlier parts have been accepted.
        if (++FPartIndex < FParts.size())
            return submitPart();
        return numberFinished(true, {}, Failure::None);
    case State::Idle:
    case State::Opening:
    case State::Pause:
        return;
    }
}

void GsmModem::afterPinQuery(const QByteArray& line) {
    if (!ModemErrors::isOk(line)) {
        // The SIM may be busy for a while after power-up or after its PIN.
        if (ModemErrors::code(line) == 14 && !waitedTooLong())
            return pauseThen(State::PinQuery);
        return failSession(refused(line), Failure::Refused);
    }
    QByteArray status;
    // When several lines carry the prefix, the last one counts.
    for (const QByteArray& info : std::as_const(FInfo))
        if (info.startsWith(kPinStatus))
            status = info.mid(qsizetype(strlen(kPinStatus))).trimmed();
    if (status == kPinReady) {
        // Restarted here so that the search for a network gets its whole wait, not what the SIM
        // left of it.
        FWaitClock.start();
        return enter(State::Registration);
    }
    if (status == kPinSim) {
        if (FPinSent)
            return failSession(QString::fromLatin1(kPinNotTaken), Failure::Refused);
        if (FSettings.pin.isEmpty())
            return failSession(QString::fromLatin1(kNeedsPin), Failure::Refused);
        // Tested before the card's number is asked for, so a PIN already known as refused costs no
        // further commands.
        if (FSettings.pin == FRefusedPin)
            return failSession(QString::fromLatin1(kPinRefusedBefore), Failure::Refused);
        // Which card it is, so a refusal kept for one SIM does not stop another's PIN.
        return enter(State::Iccid);
    }
    // Any other status, such as a card that wants its PUK, cannot be answered from the settings.
    // If no status line came, the final line is quoted instead.
    failSession(QString::fromLatin1(kSimNeeds).arg(
                    PeerText::oneLine(masked(status.isEmpty() ? line : status))),
                Failure::Refused);
}

void GsmModem::afterIccid() {
    // "+CCID: 89...", "+ICCID: 89..." or the digits alone; a modem without it gives ERROR.
    FIccid.clear();
    // Each collected line is stripped of a known prefix, blanks and a pair of quotes, then must
    // consist of digits or F, the filler that pads an odd count. Other lines are passed over, and
    // FIccid stays empty if none fits.
    for (const QByteArray& info : std::as_const(FInfo)) {
        QByteArray digits = info;
        for (const char* prefix : {kIccidStatus, kIccidStatusAlt})
            if (digits.startsWith(prefix))
                digits = digits.mid(qsizetype(strlen(prefix)));
        digits = digits.trimmed();
        if (digits.startsWith('"') && digits.endsWith('"') && digits.size() >= 2)
            digits = digits.mid(1, digits.size() - 2);
        const bool isIccid = !digits.isEmpty() && digits.size() <= kMaxIccidDigits &&
                             std::all_of(digits.cbegin(), digits.cend(), [](char c) {
                                 return (c >= '0' && c <= '9') || c == 'F' || c == 'f';
                             });
        // Upper-case, so the same card is recorded and looked up alike whether the modem writes
        // the filler as F or f.
        if (isIccid)
            FIccid = QString::fromLatin1(digits).toUpper();
    }
    QString why;
    switch (PinRefusals(FSettings.refusalFile).check(FIccid, FSettings.pin, &why)) {
    case PinRefusals::Verdict::Refused:
        // Kept in memory as well, so the next job with this PIN stops at the PIN query.
        FRefusedPin = FSettings.pin;
        return failSession(QString::fromLatin1(kPinRefusedBefore), Failure::Refused);
    case PinRefusals::Verdict::Unknown:
        // The other program may be recording a refusal of this very PIN: not a second try.
        return failSession(QString::fromLatin1(kPinRefusalUnknown).arg(PeerText::oneLine(why)),
                           Failure::Refused);
    case PinRefusals::Verdict::NotRefused:
        break;
    }
    enter(State::PinEntry);
}

// Remembers the refusal in memory before recording it in the file, so a failed write still leaves
// this object refusing the PIN. The modem's answer is stored as text because the next command
// replaces FInfo and FShown; afterPinRetries() builds the final reason from it.
void GsmModem::afterPinRefused(const QByteArray& line) {
    FRefusedPin = FSettings.pin;
    FPinRefusal = ModemErrors::describe(masked(line));
    const QString notKept = PinRefusals(FSettings.refusalFile).record(FIccid, FSettings.pin);
    FRefusalNotKept = notKept.isEmpty()
                          ? QString()
                          : QString::fromLatin1(kRefusalNotKept).arg(PeerText::oneLine(notKept));
    // How many tries the card has left, where the modem says (AT+CPINR is not everywhere).
    enter(State::PinRetries);
}

void GsmModem::afterPinRetries(const QByteArray& line) {
    // "+CPINR: SIM PIN,<retries>,<default retries>"
    int left = -1;
    if (ModemErrors::isOk(line)) {
        for (const QByteArray& info : std::as_const(FInfo)) {
            if (!info.startsWith(kPinRetriesStatus))
                continue;
            const QList<QByteArray> fields =
                info.mid(qsizetype(strlen(kPinRetriesStatus))).split(',');
            // Only the entry for the SIM PIN counts, since a modem may list other codes too. The
            // fields "SIM PIN,2,3" leave 2 tries; the last field is the default and is not used.
            if (fields.size() >= 2 && fields[0].trimmed() == kPinSim) {
                bool ok = false;
                const int n = fields[1].trimmed().toInt(&ok);
                if (ok && n >= 0 && n <= 99)
                    left = n;
            }
        }
    }
    // -1 stands for a count the modem did not tell, and the reason then says nothing about tries.
    const QString tries = left < 0    ? QString()
                          : left == 0 ? QString::fromLatin1(kNoTryLeft)
                          : left == 1 ? QString::fromLatin1(kOneTryLeft)
                                      : QString::fromLatin1(kTriesLeft).arg(left);
    failSession(QString::fromLatin1(kPinRefused).arg(FPinRefusal, tries, FRefusalNotKept),
                Failure::Refused);
}

// Called once for each of the two registration queries in a round; being registered in either is
// enough to go on. Status 3 from the first and 2 from the second means still searching, so after a
// pause both are asked again. Status 0 and then 4 fails at once, as neither is a search.
void GsmModem::afterRegistration(bool eps, const QByteArray& line) {
    const char* prefix = eps ? kEpsRegStatus : kRegStatus;
    int stat = -1;
    QByteArray shown;
    if (ModemErrors::isOk(line)) {
        for (const QByteArray& info : std::as_const(FInfo)) {
            if (info.startsWith(prefix)) {
                stat = RegistrationStatus(info, prefix);
                shown = info;
            }
        }
    }
    // The character set matters for text mode only; a PDU goes over as hex digits.
    if (Registered(stat))
        return enter(FTextMode ? State::CharacterSet : State::MessageFormat);
    // A readable status replaces the stored reason. When the second query gives none, the first
    // one's result stays and is what the failure quotes.
    if (stat >= 0) {
        FSearching = FSearching || stat == 2;
        const QString meaning = StatusMeaning(stat);
        FRegistration = PeerText::oneLine(masked(shown), kMaxLineBytes) +
                        (meaning.isEmpty() ? QString() : QStringLiteral(": ") + meaning);
    } else if (!eps) {
        FRegistration = ModemErrors::describe(masked(line));
    }
    if (!eps)
        return enter(State::EpsRegistration); // an LTE modem registers there
    if (FSearching && !waitedTooLong()) {
        // Cleared so that the next round is judged by its own two answers.
        FSearching = false;
        return pauseThen(State::Registration);
    }
    failSession(QString::fromLatin1(kNotRegistered).arg(FRegistration), Failure::Refused);
}

bool GsmModem::waitedTooLong() const {
    // A clock that was never started counts as no waiting at all.
    return FWaitClock.isValid() && FWaitClock.elapsed() >= scaled(kRegistrationWait);
}

void GsmModem::pauseThen(State next) {
    // A clock already running is left alone, so repeated pauses count against one limit instead of
    // each starting it afresh.
    if (!FWaitClock.isValid())
        FWaitClock.start();
    FAfterPause = next;
    enter(State::Pause);
}

void GsmModem::onPrompt() {
    // A prompt at any other time is ignored: writing the body then would put message text where
    // the modem expects a command.
    if (FState != State::SubmitCommand)
        return;
    FTimer.stop();
    // The echo and the result that follow the body are counted against fresh bounds, not added to
    // those of the command.
    FReader.startReply();
    FPort->write(FParts[FPartIndex].body + kEndOfMessage);
    arm(State::SubmitBody);
}

void GsmModem::onTimeout() {
    switch (FState) {
    case State::Pause:
        // The end of a pause is no failure but the moment to repeat the query that asked for it.
        return enter(FAfterPause);
    case State::Attention:
        // A modem that is still waking can miss the first AT, so it is repeated until
        // kAttentionTries have been sent.
        if (FAttentionTries < kAttentionTries)
            return enter(State::Attention);
        break;
    case State::Iccid:
        // Not every modem tells it: the refusals then stand for any card.
        FInfo.clear();
        return afterIccid();
    case State::PinRetries:
        return afterPinRetries({});
    case State::SubmitCommand:
    case State::SubmitBody:
        // Leave the text prompt, so a modem that wakes up sends nothing half-written.
        if (FPort)
            FPort->write(kCancelMessage);
        break;
    default:
        break;
    }
    const Step& step = StepOf(FState);
    failSession(QString::fromLatin1(kNoAnswer).arg(PeerText::oneLine(FSettings.device),
                                                   Seconds(scaled(step.waitMs)),
                                                   QLatin1String(step.waitingFor)),
                Failure::NoAnswer);
}

void GsmModem::onPortError() {
    if (!FPort || FPort->error() == QSerialPort::NoError)
        return;
    // Built now, because clearError() below resets what errorString() tells.
    const QString reason =
        QString::fromLatin1(kPortFailed)
            .arg(PeerText::oneLine(FSettings.device), PeerText::oneLine(FPort->errorString()));
    // Handled on the loop: the port is not closed from inside its own signal.
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            // Idle means that the job was dropped before the loop got here, so nothing is left to
            // report.
            if (FState != State::Idle)
                failSession(reason, Failure::Open);
        },
        Qt::QueuedConnection);
    FPort->clearError();
    FTimer.stop();
    FState = State::Opening; // nothing more is read until the failure is handled
    // Also stops a loop in onReadyRead() that is still going through earlier lines. With Opening
    // as the state, busy() stays true until the queued failure runs.
    ++FStep;
}

void GsmModem::startNumbers() {
    FNumberIndex = -1;
    nextNumber();
}

// Moves to the next number that can be dialled and submits its first part. A number that toE164()
// rejects gets its own failed outcome and does not stop the others; past the last number the job
// is finished.
void GsmModem::nextNumber() {
    while (++FNumberIndex < FJob.numbers.size()) {
        const QString& item = FJob.numbers[FNumberIndex];
        const PhoneNumber::E164 dialled = PhoneNumber::toE164(item, FPlan);
        const QString& number = dialled.number;
        if (number.isEmpty()) {
            const Outcome outcome{item, false, dialled.refusal, Failure::Number};
            FOutcomes.append(outcome);
            emit numberDone(outcome);
            continue;
        }
        FParts.clear();
        FPartIndex = 0;
        // One submission is enough here, as begin() limits the length for text mode. toLatin1()
        // loses nothing, because fitsTextMode() lets only printable ASCII through.
        if (FTextMode) {
            FParts.append(
                {QString::fromLatin1(kSubmitText).arg(number).toLatin1(), FJob.text.toLatin1()});
        } else {
            // One new reference for each number, so that a phone does not join parts of different
            // messages. It has eight bits and goes from 255 back to 0.
            for (const SmsPdu::Part& part :
                 SmsPdu::submitUcs2(number, FJob.text, ++FReference, kMaxParts))
                FParts.append(
                    {QString::fromLatin1(kSubmitPdu).arg(part.length).toLatin1(), part.hex});
        }
        return submitPart();
    }
    finishJob();
}

void GsmModem::submitPart() {
    enter(State::SubmitCommand);
}

void GsmModem::numberFinished(bool sent, const QString& reason, Failure failure) {
    const Outcome outcome{FJob.numbers[FNumberIndex], sent, reason, failure};
    FOutcomes.append(outcome);
    emit numberDone(outcome);
    // A slot on numberDone may call abort(), which leaves the state Idle; the remaining numbers
    // are then not tried.
    if (FState != State::Idle)
        nextNumber();
}

// Ends the whole job with one reason for the current number and those after it. If it fails at
// index 2 of four numbers, 2 and 3 get this reason, while 0 and 1 keep the outcomes they already
// have.
void GsmModem::failSession(const QString& reason, Failure failure) {
    FTimer.stop();
    if (FNumberIndex < 0)
        FNumberIndex = 0;
    for (qsizetype i = FNumberIndex; i < FJob.numbers.size(); ++i) {
        const Outcome outcome{FJob.numbers[i], false, reason, failure};
        FOutcomes.append(outcome);
        emit numberDone(outcome);
    }
    FNumberIndex = FJob.numbers.size();
    finishJob();
}

void GsmModem::closePort() {
    FTimer.stop();
    if (FPort) {
        // Disconnected before closing, so that nothing the port signals while it closes comes back
        // into these handlers.
        FPort->disconnect(this);
        FPort->close();
        FPort.reset();
    }
    FState = State::Idle;
    // Lets onReadyRead() see that the step it was working on is over.
    ++FStep;
}

void GsmModem::abort() {
    // Dropped first, so a start already queued by finishJob() finds no job to begin.
    FWaiting.reset();
    FOutcomes.clear();
    closePort();
}

void GsmModem::finishJob() {
    // The port is closed and the state Idle before `finished` is emitted, so a slot may call
    // send() and have it start right away.
    closePort();
    // Taken out of the member first: a send() from a slot runs begin(), which clears FOutcomes.
    const QList<Outcome> outcomes = std::exchange(FOutcomes, {});
    if (FWaiting) {
        // Started from the loop, after everyone has heard of this one.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Both are checked again because a slot may have aborted or begun another job
                // meanwhile. In the second case the waiting job stays and is queued again when
                // that one finishes.
                if (FWaiting && !busy())
                    begin(*std::exchange(FWaiting, std::nullopt));
            },
            Qt::QueuedConnection);
    }
    emit finished(outcomes);
}
