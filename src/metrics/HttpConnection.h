#pragma once

#include "metrics/HttpAnswer.h"
#include "metrics/HttpLimits.h"
#include "metrics/HttpRequestParser.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

class QTcpSocket;

// One client of the metrics endpoint: its requests read one at a time, answered in order,
// with every cost bounded by HttpLimits. No further request is read while the answers already
// queued exceed MaxUnsentBytes, so a client that sends and never reads only fills its own
// socket buffers. A fault is answered with its status, then the connection is closed.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpAnswer(const HttpRequest&)>;

    // Takes the connected socket as its child.
    HttpConnection(QTcpSocket* socket, const HttpLimits& limits, Handler handler,
                   QObject* parent = nullptr);

    // Nothing under way: no part of a request received, no answer waiting to go out.
    bool idle() const;
    // When the client last sent a byte or took one (the monotonic clock, ms).
    qint64 lastActivity() const { return LastActivity; }
    // Closes at once; closed() follows.
    void close();

signals:
    // Emitted once when the connection has ended, whoever ended it.
    void closed(HttpConnection* connection);

private:
    void readable();
    void written();
    void pump();
    void send(const HttpAnswer& answer, bool closeAfter);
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
    bool Closing = false;   // the last answer is queued; nothing more is read
    bool Lingering = false; // sent and shut for writing; what still comes is dropped
    bool Ended = false;
};
