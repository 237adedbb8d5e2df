/*
 * Splits incoming bytes into lines and takes status, length and coding from them until the empty
 * line. feed() may get the bytes in pieces of whatever size: an unfinished line stays in Buffer,
 * and what follows the head moves to Rest. Done and Bad are final states.
 */
#include "probe/HttpResponseHead.h"

#include "probe/ProbeTexts.h"

#include <utility>

namespace {
constexpr int kContinueLow = 100, kContinueHigh = 199, kSwitching = 101;
}

HttpResponseHead::State HttpResponseHead::bad(const QString& why) {
    Problem = why;
    St = State::Bad;
    return St;
}

HttpResponseHead::State HttpResponseHead::feed(const QByteArray& bytes) {
    if (St != State::More) {
        if (St == State::Done)
            Rest += bytes;
        return St;
    }
    Buffer += bytes;
    qsizetype start = 0;
    while (St == State::More) {
        const qsizetype end = Buffer.indexOf('\n', start);
        if (end < 0)
            break;
        // Bytes and lines are counted across interim answers and not reset, so a run of 1xx heads
        // meets the same limits.
        HeadBytes += int(end + 1 - start);
        if (HeadBytes > kMaxHeadBytes || ++Lines > kMaxLines)
            return bad(ProbeTexts::HeadTooLong.arg(kMaxHeadBytes / 1024));
        QByteArray text = Buffer.mid(start, end - start);
        if (text.endsWith('\r'))
            text.chop(1);
        start = end + 1;
        line(text);
    }
    // The unfinished line is kept for the next call. Its size counts against the limit as well, or
    // a line without an end could grow without bound.
    Buffer.remove(0, start);
    if (St == State::Done)
        Rest = std::exchange(Buffer, {});
    else if (St == State::More && HeadBytes + Buffer.size() > kMaxHeadBytes)
        return bad(ProbeTexts::HeadTooLong.arg(kMaxHeadBytes / 1024));
    return St;
}

HttpResponseHead::State HttpResponseHead::line(const QByteArray& text) {
    if (!SawStatus) {
        // "HTTP/1.1 200 OK": the version, a space, three digits, then the reason if any.
        const bool shape = text.size() >= 12 && text.startsWith("HTTP/1.") && text[8] == ' ' &&
                           (text.size() == 12 || text[12] == ' ');
        bool number = false;
        // The three digits stand at offset 9: "HTTP/1.1 200" is the shortest valid line, 12
        // characters with an empty reason.
        const int code = shape ? text.mid(9, 3).toInt(&number) : 0;
        if (!shape || !number || code < 100 || code > 599)
            return bad(ProbeTexts::NoStatusLine);
        SawStatus = true;
        Status = code;
        Reason = text.mid(13);
        return St;
    }
    if (!text.isEmpty()) {
        const qsizetype colon = text.indexOf(':');
        if (colon <= 0)
            return St; // not a header; the status is what counts
        const QByteArray name = text.left(colon).trimmed().toLower();
        const QByteArray value = text.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            if (ok && n >= 0)
                Length = n;
        } else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
            Chunked = true;
        }
        return St;
    }
    // The empty line: an interim answer starts over, a final one is done.
    if (Status >= kContinueLow && Status <= kContinueHigh && Status != kSwitching) {
        SawStatus = false;
        Length.reset();
        Chunked = false;
        return St;
    }
    // Tested at the end because the two headers may come in either order; with chunks, the length
    // does not tell where the body stops.
    if (Chunked)
        Length.reset();
    St = State::Done;
    return St;
}
