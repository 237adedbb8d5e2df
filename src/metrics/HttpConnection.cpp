/*
 * Drives one HTTP connection from socket signals and a single timer. Arriving bytes go through
 * pump to the parser; each complete request goes to the Answer handler, and the framed result is
 * written back. A last answer sets Closing, then Lingering once it is sent, and the timer or the
 * client's own close leads to ended. Each step that changes what is being waited for must set the
 * timer again through rearm, or by itself when lingering starts.
 */
#include "metrics/HttpConnection.h"

#include "metrics/HttpTexts.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <sys/socket.h>

namespace H = HttpTexts;

namespace {

// What is read from the socket at a time; the socket buffers no more than this either.
constexpr qint64 kReadChunk = 16 * 1024;

qint64 monotonicMs() {
    return QDeadlineTimer::current().deadline();
}

QByteArray frame(const HttpAnswer& answer, bool close) {
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(answer.Status) + ' ' + H::reason(answer.Status) + "\r\n";
    for (const auto& [name, value] : answer.Headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(answer.Body.size()) + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (!answer.HeadOnly)
        out += answer.Body;
    return out;
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, const HttpLimits& limits, Handler handler,
                               QObject* parent)
    : QObject(parent), Socket(socket), Limits(limits), Answer(std::move(handler)), Parser(limits) {
    Socket->setParent(this);
    Socket->setReadBufferSize(kReadChunk);
    Deadline.setSingleShot(true);
    connect(&Deadline, &QTimer::timeout, this, &HttpConnection::timedOut);
    connect(Socket, &QTcpSocket::readyRead, this, &HttpConnection::readable);
    connect(Socket, &QTcpSocket::bytesWritten, this, &HttpConnection::written);
    connect(Socket, &QTcpSocket::disconnected, this, &HttpConnection::ended);
    // A close by the client is left to the disconnected signal, which calls ended; other errors
    // end the connection here.
    connect(Socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError)
            close();
    });
    touch();
    rearm();
    // Bytes may have come with the connection, before readyRead was connected.
    if (Socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::readable, Qt::QueuedConnection);
}

bool HttpConnection::idle() const {
    return !Parser.started() && PendingPos >= Pending.size() && Socket->bytesToWrite() == 0 &&
           !Closing;
}

void HttpConnection::touch() {
    LastActivity = monotonicMs();
}

// abort can emit disconnected and so run ended before it returns; the Ended flag turns the second
// call into a no-op, and closed is emitted once.
void HttpConnection::close() {
    if (Ended)
        return;
    Socket->abort();
    ended();
}

void HttpConnection::ended() {
    if (Ended)
        return;
    Ended = true;
    Deadline.stop();
    emit closed(this);
}

void HttpConnection::readable() {
    if (Ended)
        return;
    touch();
    // The deadline is not moved here, so a client that keeps sending cannot stretch the linger
    // time.
    if (Lingering) {
        Socket->skip(Socket->bytesAvailable());
        return;
    }
    pump();
}

void HttpConnection::written() {
    if (Ended)
        return;
    touch();
    if (Closing)
        finishWhenSent();
    else
        pump();
    // Has no effect once finishWhenSent has begun to linger, so the linger deadline stands.
    rearm();
}

// Runs until the socket has no more bytes, too much output waits, or the connection is closing.
// written calls it again when output drains, which resumes reading after a stop at the bound.
void HttpConnection::pump() {
    while (!Closing && !Ended) {
        // Answers the client has not taken yet: read nothing more until they are under the bound.
        if (Socket->bytesToWrite() > Limits.MaxUnsentBytes)
            break;
        if (PendingPos >= Pending.size()) {
            Pending = Socket->read(kReadChunk);
            PendingPos = 0;
            if (Pending.isEmpty())
                break;
        }
        // The parser stops at the end of a request, so several may share a chunk: if it takes 50
        // of 120 bytes, the next round starts at the 51st.
        PendingPos += Parser.consume(Pending.constData() + PendingPos, Pending.size() - PendingPos);
        if (Parser.started() && !RequestClock.isValid())
            RequestClock.start();
        if (Parser.state() == HttpRequestParser::State::Failed) {
            refuse(Parser.errorStatus());
            return;
        }
        if (Parser.state() == HttpRequestParser::State::Complete) {
            // Copied because reset replaces the parser, request included.
            const HttpRequest request = Parser.request();
            Parser.reset();
            // The next request then gets a full HeadTimeoutMs of its own.
            RequestClock.invalidate();
            send(Answer(request), request.CloseRequested);
        }
    }
    rearm();
}

void HttpConnection::send(const HttpAnswer& answer, bool closeAfter) {
    Socket->write(frame(answer, closeAfter));
    if (closeAfter) {
        Closing = true;
        finishWhenSent();
    }
}

void HttpConnection::refuse(int status) {
    HttpAnswer answer;
    answer.Status = status;
    answer.Headers.append({QByteArray("Content-Type"), QByteArray(H::kErrorContentType)});
    answer.Body = QByteArray::number(status) + ' ' + H::reason(status) + '\n';
    send(answer, true);
    rearm();
}

// Once the last answer is out: shut the sending side and drop what the client still sends
// for a moment, so that a close with unread bytes does not reset the answer away.
void HttpConnection::finishWhenSent() {
    // With bytes still waiting, written calls this again as they go out.
    if (Lingering || Ended || Socket->bytesToWrite() > 0)
        return;
    Lingering = true;
    Pending.clear();
    PendingPos = 0;
    ::shutdown(static_cast<int>(Socket->socketDescriptor()), SHUT_WR);
    Socket->skip(Socket->bytesAvailable());
    Deadline.start(Limits.LingerMs);
}

// With a request under way and no output waiting, only the rest of its time is given: 1200 ms into
// a limit of 5000 leaves 3800. More bytes therefore do not extend it. Otherwise the idle time
// starts anew.
void HttpConnection::rearm() {
    if (Ended || Lingering)
        return;
    int ms = Limits.IdleTimeoutMs;
    if (Socket->bytesToWrite() == 0 && RequestClock.isValid())
        ms = static_cast<int>(qMax<qint64>(0, Limits.HeadTimeoutMs - RequestClock.elapsed()));
    Deadline.start(ms);
}

void HttpConnection::timedOut() {
    if (Ended)
        return;
    // A request begun and not finished in time is told so; anything else just ends.
    if (!Lingering && !Closing && Parser.started() && Socket->bytesToWrite() == 0) {
        refuse(H::kStatusRequestTimeout);
        return;
    }
    // Also the normal end of lingering, when LingerMs has run out.
    close();
}
