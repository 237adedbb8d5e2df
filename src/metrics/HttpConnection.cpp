#include "metrics/HttpConnection.h"

#include "metrics/HttpTexts.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <sys/socket.h>

namespace H = HttpTexts;

namespace {

// What is read from the socket at a time; the socket buffers no more than this either.
constexpr qint64 kReadChunk = 16 * 1024;
// What the socket's own buffer is given at a time: its copy of an answer stays this small.
constexpr qint64 kWriteChunk = 16 * 1024;

qint64 monotonicMs() {
    return QDeadlineTimer::current().deadline();
}

QByteArray head(const HttpAnswer& answer, bool close) {
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(answer.Status) + ' ' + H::reason(answer.Status) + "\r\n";
    bool noSniff = false;
    for (const auto& [name, value] : answer.Headers) {
        out += name + ": " + value + "\r\n";
        noSniff = noSniff || name.compare(H::kNoSniffName, Qt::CaseInsensitive) == 0;
    }
    if (!noSniff)
        out += QByteArray(H::kNoSniffName) + ": " + H::kNoSniff + "\r\n";
    out += "Content-Length: " + QByteArray::number(answer.Body.size()) + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    return out;
}

} // namespace

HttpLater::HttpLater(HttpConnection* connection, quint64 ticket)
    : Connection(connection), Ticket(ticket) {}

void HttpLater::answer(const HttpAnswer& answer) const {
    if (Connection)
        Connection->answerLater(Ticket, answer);
}

QHostAddress HttpLater::peer() const {
    return Connection ? Connection->peer() : QHostAddress();
}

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
    return !Parser.started() && PendingPos >= Pending.size() && unsentBytes() == 0 && !Closing &&
           Waiting == 0;
}

qint64 HttpConnection::unsentBytes() const {
    return Socket->bytesToWrite() + OutgoingBytes;
}

qint64 HttpConnection::copiedBytes() const {
    return Socket->bytesToWrite();
}

QHostAddress HttpConnection::peer() const {
    return Socket->peerAddress();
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
    feed();
    if (Closing)
        finishWhenSent();
    else
        pump();
    rearm();
}

void HttpConnection::pump() {
    while (!Closing && !Ended && Waiting == 0) {
        // Answers the client has not taken yet: read nothing more until they are under the bound.
        if (unsentBytes() > Limits.MaxUnsentBytes)
            break;
        if (PendingPos >= Pending.size()) {
            Pending = Socket->read(kReadChunk);
            PendingPos = 0;
            if (Pending.isEmpty())
                break;
        }
        PendingPos += Parser.consume(Pending.constData() + PendingPos, Pending.size() - PendingPos);
        if (Parser.started() && !RequestClock.isValid())
            RequestClock.start();
        if (Parser.takeContinue()) {
            // The client waits for this before it sends the body.
            const QByteArray interim = "HTTP/1.1 " + QByteArray::number(H::kStatusContinue) + ' ' +
                                       H::reason(H::kStatusContinue) + "\r\n\r\n";
            Outgoing.append(interim);
            OutgoingBytes += interim.size();
            feed();
        }
        if (Parser.state() == HttpRequestParser::State::Failed) {
            refuse(Parser.errorStatus());
            return;
        }
        if (Parser.state() == HttpRequestParser::State::Complete) {
            const HttpRequest request = Parser.request();
            Parser.reset();
            RequestClock.invalidate();
            const quint64 ticket = ++LastTicket;
            const bool head = request.Method == H::kHead;
            if (std::optional<HttpAnswer> now = Answer(request, HttpLater(this, ticket))) {
                now->HeadOnly = now->HeadOnly || head;
                send(*now, request.CloseRequested);
            } else {
                Waiting = ticket;
                WaitingClose = request.CloseRequested;
                WaitingHead = head;
                Deadline.start(Limits.AnswerTimeoutMs);
                return;
            }
        }
    }
    rearm();
}

void HttpConnection::answerLater(quint64 ticket, const HttpAnswer& answer) {
    if (Ended || Lingering || ticket != Waiting)
        return;
    Waiting = 0;
    Deadline.stop();
    HttpAnswer a = answer;
    a.HeadOnly = a.HeadOnly || WaitingHead;
    send(a, WaitingClose);
    if (!Closing)
        pump(); // what the client sent meanwhile
    rearm();
}

void HttpConnection::send(const HttpAnswer& answer, bool closeAfter) {
    const QByteArray framed = head(answer, closeAfter);
    Outgoing.append(framed);
    OutgoingBytes += framed.size();
    if (!answer.HeadOnly && !answer.Body.isEmpty()) {
        Outgoing.append(answer.Body); // shared, not copied
        OutgoingBytes += answer.Body.size();
    }
    feed();
    if (closeAfter) {
        Closing = true;
        finishWhenSent();
    }
}

// Tops the socket's buffer up to a chunk from the queued answers.
void HttpConnection::feed() {
    while (!Outgoing.isEmpty() && Socket->bytesToWrite() < kWriteChunk) {
        const QByteArray& first = Outgoing.first();
        const qint64 n =
            qMin<qint64>(first.size() - OutgoingPos, kWriteChunk - Socket->bytesToWrite());
        const qint64 written = Socket->write(first.constData() + OutgoingPos, n);
        if (written <= 0)
            break; // the socket is gone; its end follows
        OutgoingPos += written;
        OutgoingBytes -= written;
        if (OutgoingPos >= first.size()) {
            Outgoing.removeFirst();
            OutgoingPos = 0;
        }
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
    if (Lingering || Ended || unsentBytes() > 0)
        return;
    Lingering = true;
    Pending.clear();
    PendingPos = 0;
    ::shutdown(static_cast<int>(Socket->socketDescriptor()), SHUT_WR);
    Socket->skip(Socket->bytesAvailable());
    Deadline.start(Limits.LingerMs);
}

void HttpConnection::rearm() {
    if (Ended || Lingering || Waiting != 0) // an awaited answer keeps its own deadline
        return;
    int ms = Limits.IdleTimeoutMs;
    if (unsentBytes() == 0 && RequestClock.isValid())
        ms = static_cast<int>(qMax<qint64>(0, Limits.HeadTimeoutMs - RequestClock.elapsed()));
    Deadline.start(ms);
}

void HttpConnection::timedOut() {
    if (Ended)
        return;
    if (Waiting != 0) { // the answer did not come in time; a late one is dropped
        HttpAnswer late;
        late.Status = H::kStatusServiceUnavailable;
        late.Headers.append({QByteArray("Content-Type"), QByteArray(H::kErrorContentType)});
        late.Headers.append({QByteArray(H::kRetryAfter), QByteArray(H::kRetryAfterSeconds)});
        late.Body = QByteArray::number(late.Status) + ' ' + H::reason(late.Status) + '\n';
        answerLater(Waiting, late);
        return;
    }
    // A request begun and not finished in time is told so; anything else just ends.
    if (!Lingering && !Closing && Parser.started() && unsentBytes() == 0) {
        refuse(H::kStatusRequestTimeout);
        return;
    }
    close();
}
