#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Reads the head of an HTTP/1.x answer from the bytes as they come: the status line and the
// headers up to the empty line, bounded in size and lines. Interim answers (1xx) are skipped.
class HttpResponseHead {
public:
    static constexpr int kMaxHeadBytes = 16 * 1024;
    static constexpr int kMaxLines = 100;

    enum class State { More, Done, Bad };

    // Takes the next bytes; once Done, body() holds the bytes that followed the head.
    State feed(const QByteArray& bytes);
    State state() const { return St; }

    int status() const { return Status; }
    const QByteArray& reasonPhrase() const { return Reason; }
    // Content-Length when given (and no chunked coding); nullopt to read until the close.
    std::optional<qint64> contentLength() const { return Length; }
    // Why the bytes are no HTTP answer (Bad).
    const QString& problem() const { return Problem; }
    // After Done: what came after the head; taken once.
    QByteArray takeBody() { return std::exchange(Rest, {}); }

private:
    State line(const QByteArray& text);
    State bad(const QString& why);

    State St = State::More;
    QByteArray Buffer;
    QByteArray Rest;
    int HeadBytes = 0;
    int Lines = 0;
    bool SawStatus = false;
    int Status = 0;
    QByteArray Reason;
    std::optional<qint64> Length;
    bool Chunked = false;
    QString Problem;
};
