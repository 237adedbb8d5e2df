#pragma once

#include "metrics/HttpAnswer.h"
#include "metrics/HttpLimits.h"
#include "metrics/HttpRequestParser.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

class QTcpSocket;
class HttpConnection;

// The place of one request whose answer comes later: answer() sends it in the request's turn;
// when the client has gone, or the wait has already been answered with 503, it is dropped.
class HttpLater {
public:
    HttpLater() = default;
    HttpLater(HttpConnection* connection, quint64 ticket);
    void answer(const HttpAnswer& answer) const;
    QHostAddress peer() const;

private:
    QPointer<HttpConnection> Connection;
    quint64 Ticket = 0;
};

// One client of the metrics endpoint: its requests read one at a time, answered in order,
// with every cost bounded by HttpLimits. No further request is read while the answers already
// queued exceed MaxUnsentBytes, so a client that sends and never reads only fills its own
// socket buffers. A fault is answered with its status, then the connection is closed.
// A handler may answer later (through HttpLater): nothing more is read until then, so answers
// keep the requests' order. Bodies are fed to the socket a chunk at a time from the answer's
// own (shared) bytes, so many slow readers of one page hold one copy of it.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    // nullopt: the answer comes later, through the HttpLater.
    using Handler = std::function<std::optional<HttpAnswer>(const HttpRequest&, const HttpLater&)>;

    // Takes the connected socket as its child.
    HttpConnection(QTcpSocket* socket, const HttpLimits& limits, Handler handler,
                   QObject* parent = nullptr);

    // Nothing under way: no part of a request received, no answer waiting to go out.
    bool idle() const;
    // When the client last sent a byte or took one (the monotonic clock, ms).
    qint64 lastActivity() const { return LastActivity; }
    // Closes at once; closed() follows.
    void close();
    // Answer bytes waiting to go out (queued here or in the socket's buffer).
    qint64 unsentBytes() const;
    // Of them, those copied into the socket's own buffer (the rest are shared answers).
    qint64 copiedBytes() const;
    QHostAddress peer() const;

signals:
    // Emitted once when the connection has ended, whoever ended it.
    void closed(HttpConnection* connection);

private:
    friend class HttpLater;
    void answerLater(quint64 ticket, const HttpAnswer& answer);
    void readable();
    void written();
    void pump();
    void send(const HttpAnswer& answer, bool closeAfter);
    void feed();
    void refuse(int status);
    void finishWhenSent();
    void rearm();
    void timedOut();
    void ended();
    void touch();

    QTcpSocket* Socket;
    const HttpLimits& Limits;
    Handler Answer;
    HttpRequestParser Parser;
    QByteArray Pending; // read from the socket, not yet taken by the parser
    qsizetype PendingPos = 0;
    QElapsedTimer RequestClock; // since the first byte of the request under way
    QTimer Deadline;
    qint64 LastActivity = 0;
    QList<QByteArray> Outgoing; // framed heads and shared bodies not yet given to the socket
    qsizetype OutgoingPos = 0;  // of Outgoing's first
    qint64 OutgoingBytes = 0;   // in Outgoing, from OutgoingPos on
    quint64 Waiting = 0;        // the ticket of the answer awaited, 0: none
    quint64 LastTicket = 0;
    bool WaitingClose = false; // the awaited request asked to close after its answer
    bool WaitingHead = false;  // the awaited request was a HEAD: headers only
    bool Closing = false;      // the last answer is queued; nothing more is read
    bool Lingering = false;    // sent and shut for writing; what still comes is dropped
    bool Ended = false;
};
