#pragma once

#include "alert/ModemLineReader.h"
#include "alert/ModemSettings.h"
#include "alert/PhoneNumber.h"
#include "alert/SmsNumberRule.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

class QSerialPort;

// SMS through a GSM modem on a serial port, by the AT commands of 3GPP TS 27.007 and 27.005:
// wake the modem (AT), echo off, numeric error codes, the SIM's PIN when it asks for one,
// network registration, then one AT+CMGS per number (and part): in text mode when the text
// fits the GSM alphabet, else in PDU mode with UCS-2. Each send opens the port, runs the
// dialogue as a state machine driven by the port's data and one timer, and closes it.
//
// Everything the modem sends is bounded (line, lines and bytes per reply, a wait per state)
// and only ever shown on one line. A PIN the SIM refused is not sent again (three refusals
// lock the card) until the setting changes.
class GsmModem : public QObject {
    Q_OBJECT

public:
    enum class State {
        Idle,
        Opening,
        Attention,
        EchoOff,
        NumericErrors,
        PinQuery,
        Iccid,
        PinEntry,
        PinRetries,
        Registration,
        EpsRegistration,
        Pause,
        CharacterSet,
        MessageFormat,
        SubmitCommand,
        SubmitBody,
    };

    // Why a number was not sent, in kinds the metrics can count.
    enum class Failure { None, Open, NoAnswer, Refused, Flood, Number };
    Q_ENUM(Failure) // enumerable: every kind it maps to is on the closed list

    struct Outcome {
        QString number;
        bool sent = false;
        QString reason; // why it was not sent
        Failure failure = Failure::None;
    };

    explicit GsmModem(QObject* parent = nullptr);
    ~GsmModem() override;

    void setSettings(const ModemSettings& settings);
    const ModemSettings& settings() const { return FSettings; }
    // How the numbers given to send() become international (default: the designed list's).
    void setNumberPlan(const PhoneNumber::Plan& plan) { FPlan = plan; }
    // Every wait is multiplied by this; tests shorten them.
    void setTimeScale(double scale) { FTimeScale = scale; }

    // Sends text to each number, one after the other. A send made while one runs waits and
    // starts after it (only the newest waits). Results come later, through the event loop.
    void send(const QStringList& numbers, const QString& text);

    // Drops the send under way and the one waiting, closing the port; no signal follows.
    void abort();

    bool busy() const { return FState != State::Idle; }
    State state() const { return FState; }

signals:
    void numberDone(const GsmModem::Outcome& outcome);
    void finished(const QList<GsmModem::Outcome>& outcomes);

private:
    struct Job {
        QStringList numbers;
        QString text;
    };
    struct Submission {
        QByteArray command;
        QByteArray body;
    };

    void begin(const Job& job);
    void enter(State state);
    void sendCommand(const QByteArray& command, const QString& shown);
    void arm(State state);
    void onReadyRead();
    void onFinal(const QByteArray& line);
    void onPrompt();
    void onTimeout();
    void onPortError();
    void afterPinQuery(const QByteArray& line);
    void afterIccid();
    void afterPinRefused(const QByteArray& line);
    void afterPinRetries(const QByteArray& line);
    void afterRegistration(bool eps, const QByteArray& line);
    void pauseThen(State next);
    bool waitedTooLong() const;
    void startNumbers();
    void submitPart();
    void numberFinished(bool sent, const QString& reason, Failure failure);
    void nextNumber();
    void failSession(const QString& reason, Failure failure);
    void closePort();
    void finishJob();
    int scaled(int ms) const;
    QString refused(const QByteArray& line) const;
    QByteArray masked(const QByteArray& line) const;

    ModemSettings FSettings;
    PhoneNumber::Plan FPlan = SmsNumberRule().Plan();
    double FTimeScale = 1.0;
    State FState = State::Idle;
    std::unique_ptr<QSerialPort> FPort;
    QTimer FTimer;
    ModemLineReader FReader;
    std::optional<Job> FWaiting;

    Job FJob;
    QList<Outcome> FOutcomes;
    qsizetype FNumberIndex = -1;
    QList<Submission> FParts;
    qsizetype FPartIndex = 0;
    bool FTextMode = false;
    QList<QByteArray> FInfo; // the current reply's lines before its final result
    QString FShown;          // the command waited on, as it may be shown
    int FAttentionTries = 0;
    bool FPinSent = false;
    QString FRefusedPin;     // in memory too, should the file fail
    QString FIccid;          // the SIM's, where the modem tells it
    QString FPinRefusal;     // the modem's answer to a refused PIN
    QString FRefusalNotKept; // why the refusal could not be remembered
    QString FRegistration;   // the last registration status, for the reason
    bool FSearching = false;
    State FAfterPause = State::Idle;
    QElapsedTimer FWaitClock;
    quint8 FReference = 0;
    quint64 FStep = 0; // counts the states entered: a reply's later lines see it moved on
};
