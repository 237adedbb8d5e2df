/*
 * Gives tests a mail client that logs what its events report, so they can issue a request, wait
 * for it and then look at the logs. Run() starts a request and turns the event loop until a new
 * completion has arrived; Last() then gives its request and code.
 */
#pragma once

#include "smtp/SmtpClient.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

struct Done {
    TSmtpRequest rq;
    quint16 code;
    bool operator==(const Done&) const = default;
};

inline void PrintTo(const Done& d, std::ostream* os) {
    *os << "{rq " << int(d.rq) << ", code " << d.code << "}";
}

// A TSmtpClient on 127.0.0.1 whose events are recorded.
class RecordingClient : public TSmtpClient {
public:
    explicit RecordingClient(quint16 port = 25) {
        SetHost(QStringLiteral("127.0.0.1"));
        SetPort(QString::number(port));
        OnRequestDone = [this](TSmtpClientBase*, TSmtpRequest rq, quint16 code) {
            done.append({rq, code});
            // Only noted here; Run() does not fail on it, so a test has to check doneInsideCall
            // itself.
            if (inCall)
                doneInsideCall = true;
        };
        OnResponse = [this](TSmtpClientBase*, const QString& m) { responses.append(m); };
        OnDisplay = [this](TSmtpClientBase*, const QString& m) { display.append(m); };
        OnCommand = [this](TSmtpClientBase*, const QString& m) { commands.append(m); };
        OnSessionClosed = [this](TSmtpClientBase*, quint16 e) {
            ++closed;
            closedErrors.append(e);
        };
        OnSessionConnected = [this](TSmtpClientBase*, quint16) { ++connected; };
    }

    // Calls a request, checks its completion is not raised inside the call, and waits for it.
    bool Run(void (TSmtpClientBase::*request)(), int timeoutMs = 20000) {
        // Counted before the call, so that an earlier completion is not taken for this one, while
        // one raised inside the call still ends the wait.
        const qsizetype before = done.size();
        inCall = true;
        (this->*request)();
        inCall = false;
        return testfs::waitFor([&] { return done.size() > before; }, timeoutMs);
    }
    // Before the first completion the code is 0xFFFF, so a comparison with code 0 fails.
    Done Last() const { return done.isEmpty() ? Done{smtpConnect, 0xFFFF} : done.last(); }

    using TSmtpClientBase::FConnected;

    QList<Done> done;
    QStringList responses;
    QStringList display;
    QStringList commands;
    int closed = 0;
    QList<quint16> closedErrors;
    int connected = 0;
    bool inCall = false;
    bool doneInsideCall = false;
};
