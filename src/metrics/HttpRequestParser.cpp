/*
 * Turns a client's byte stream into one request at a time, as a state machine that can stop after
 * any byte and resume with the next call. Bytes of the head, chunk lines and trailers are gathered
 * into Line and handled at each line feed according to the phase; body and chunk data are only
 * counted down in Remaining. A line handler moves the phase on, completes the request or fails it
 * with a status. Once complete or failed, consume() takes nothing more until reset(), so after a
 * complete request HttpConnection::pump() copies it, resets the parser and passes in the bytes
 * left over.
 */
#include "metrics/HttpRequestParser.h"

#include "metrics/HttpTexts.h"

#include <QList>
#include <utility>

namespace H = HttpTexts;

namespace {

// The characters of a token (method, header name): RFC 9110 tchar.
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    default:
        return false;
    }
}

bool isToken(const QByteArray& text) {
    // Without this an empty name would pass, since the loop would find nothing to refuse.
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (!isTokenChar(c))
            return false;
    return true;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

QByteArray trimmedWhitespace(const QByteArray& text) {
    // The second loop stops at a, so text of nothing but blanks gives an empty result, not a
    // negative length.
    qsizetype a = 0, b = text.size();
    while (a < b && (text[a] == ' ' || text[a] == '\t'))
        ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t'))
        --b;
    return text.mid(a, b - a);
}

// Only CR before LF and HTAB among the control characters may appear in a head.
bool hasControl(const QByteArray& text) {
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would count as control
        // characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f)
            return true;
    }
    return false;
}

// Bounds each chunk line with its line end, since the head's byte budget does not count these
// lines.
constexpr qsizetype kMaxChunkLine = 256;
// Fifteen hex digits reach at most 2^60 - 1, so the size always fits a qint64.
constexpr int kMaxChunkSizeDigits = 15;

} // namespace

// Assigning a fresh parser puts every field back to its initial value, and only the limits carry
// over. The reference request() gave then shows an empty request, so copy it first.
void HttpRequestParser::reset() {
    *this = HttpRequestParser(*Limits);
}

qsizetype HttpRequestParser::consume(const char* data, qsizetype size) {
    qsizetype i = 0;
    while (i < size && St == State::Incomplete) {
        // Data is skipped in bulk, not looked at: with Remaining 10 and 4 bytes at hand, 4 are
        // taken and 6 stay due for the next call.
        if (P == Phase::Body || P == Phase::ChunkData) {
            const qsizetype take = static_cast<qsizetype>(qMin<qint64>(Remaining, size - i));
            i += take;
            Remaining -= take;
            if (Remaining == 0) {
                if (P == Phase::Body)
                    complete();
                else
                    P = Phase::ChunkDataEnd;
            }
            continue;
        }
        // A request's first byte is always a line byte, so setting it here is enough. Empty lines
        // before the request count too and start the connection's request clock.
        Started = true;
        // The result is not needed here: a fault sets St, which ends the loop.
        byteInLine(data[i++]);
        if (ContinueDue)
            break; // the interim answer goes out before the body is read
    }
    return i;
}

bool HttpRequestParser::byteInLine(char c) {
    const bool head = P == Phase::RequestLine || P == Phase::Headers || P == Phase::Trailers;
    if (head) {
        // One budget covers leading empty lines, request line, headers, trailers and their line
        // ends; it is not renewed per line.
        if (++HeadBytes > Limits->MaxHeadBytes) {
            fail(H::kStatusHeadTooLarge);
            return false;
        }
    } else {
        // Chunk lines: a size in hex (with extensions) or the CRLF after the data; anything
        // else is refused at once, not waited on.
        if (++LineBytes > kMaxChunkLine) {
            fail(H::kStatusBadRequest);
            return false;
        }
        const bool lineEnd = c == '\r' || c == '\n';
        // After a semicolon come chunk extensions, which may hold other characters, so the hex
        // check applies only before it.
        const bool inSize = P == Phase::ChunkSize && !Line.contains(';');
        if ((P == Phase::ChunkDataEnd && !lineEnd) ||
            (inSize && !lineEnd && !isHexDigit(c) && c != ';' && c != ' ' && c != '\t')) {
            fail(H::kStatusBadRequest);
            return false;
        }
    }
    if (c != '\n') {
        Line.append(c);
        return true;
    }
    // A bare LF ends a line too. Only one CR is removed, so a second one is left in the text and
    // refused as a control character.
    QByteArray text = std::exchange(Line, QByteArray());
    if (text.endsWith('\r'))
        text.chop(1);
    if (hasControl(text)) {
        fail(H::kStatusBadRequest);
        return false;
    }
    line(text);
    return true;
}

void HttpRequestParser::line(const QByteArray& text) {
    switch (P) {
    case Phase::RequestLine:
        requestLine(text);
        break;
    case Phase::Headers:
        headerLine(text);
        break;
    case Phase::ChunkSize:
        chunkSizeLine(text);
        break;
    case Phase::ChunkDataEnd:
        // The CRLF was counted in LineBytes; the next size line starts with its full allowance.
        LineBytes = 0;
        P = Phase::ChunkSize; // the CRLF after a chunk's data
        break;
    case Phase::Trailers:
        // Trailer fields are dropped unread but add to the same line count as the headers.
        if (text.isEmpty())
            complete();
        else if (++HeaderLines > Limits->MaxHeaderLines)
            fail(H::kStatusHeadTooLarge);
        break;
    // Not reached: consume() counts these phases down without building lines.
    case Phase::Body:
    case Phase::ChunkData:
        break;
    }
}

void HttpRequestParser::requestLine(const QByteArray& text) {
    if (text.isEmpty()) {
        // One stray CRLF before a request is allowed for; a flood of them is not a request.
        if (++EmptyLines > Limits->MaxLeadingEmptyLines)
            fail(H::kStatusBadRequest);
        return;
    }
    // Splitting keeps empty parts, so a doubled space gives four parts and is refused.
    const QList<QByteArray> parts = text.split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty()) {
        fail(H::kStatusBadRequest);
        return;
    }
    const QByteArray& version = parts[2];
    if (version.size() != 8 || !version.startsWith("HTTP/") || !isDigit(version[5]) ||
        version[6] != '.' || !isDigit(version[7])) {
        fail(H::kStatusBadRequest);
        return;
    }
    // The form is checked first: "HTTP/2.0" gets 505 here, while "HTTP/2" has already failed with
    // 400.
    if (version[5] != '1') {
        fail(H::kStatusVersionNotSupported);
        return;
    }
    Request.Method = parts[0];
    Request.MinorVersion = version[7] - '0';

    QByteArray target = parts[1];
    if (target.size() > 7 && target.left(7).toLower() == "http://") {
        const qsizetype slash = target.indexOf('/', 7);
        target = slash < 0 ? QByteArray("/") : target.mid(slash);
    } else if (!target.startsWith('/') && target != "*") {
        fail(H::kStatusBadRequest);
        return;
    }
    const qsizetype query = target.indexOf('?');
    Request.Path = query < 0 ? target : target.left(query);
    Request.Query = query < 0 ? QByteArray() : target.mid(query + 1);
    P = Phase::Headers;
}

void HttpRequestParser::headerLine(const QByteArray& text) {
    if (text.isEmpty()) {
        endOfHead();
        return;
    }
    if (++HeaderLines > Limits->MaxHeaderLines) {
        fail(H::kStatusHeadTooLarge);
        return;
    }
    const qsizetype colon = text.indexOf(':');
    // A folded line (leading white space) or white space before the colon is refused.
    if (colon <= 0 || !isToken(text.left(colon))) {
        fail(H::kStatusBadRequest);
        return;
    }
    const QByteArray name = text.left(colon).toLower();
    const QByteArray value = trimmedWhitespace(text.mid(colon + 1));
    if (name == "content-length") {
        // Eighteen digits stay below the qint64 maximum, so the conversion below cannot overflow.
        if (value.isEmpty() || value.size() > 18) {
            fail(H::kStatusBadRequest);
            return;
        }
        for (char c : value)
            if (!isDigit(c)) {
                fail(H::kStatusBadRequest); // "-5", "1, 2", "0x10"
                return;
            }
        const qint64 length = value.toLongLong();
        // A repeated length is accepted only if it is equal; two different ones would leave the
        // body's end in doubt.
        if (HaveLength && length != Length) {
            fail(H::kStatusBadRequest);
            return;
        }
        HaveLength = true;
        Length = length;
    } else if (name == "transfer-encoding") {
        if (Chunked) {
            fail(H::kStatusBadRequest);
            return;
        }
        if (value.toLower() != "chunked") {
            fail(H::kStatusNotImplemented);
            return;
        }
        Chunked = true;
    } else if (name == "expect") {
        if (value.toLower() != H::kContinueExpectation) {
            fail(H::kStatusExpectationFailed);
            return;
        }
        ExpectContinue = true;
    } else if (name == "host") {
        ++Hosts;
    } else if (name == "connection") {
        // Options add up over several Connection lines, and "close" wins over "keep-alive" because
        // nothing clears CloseRequested.
        for (const QByteArray& option : value.toLower().split(',')) {
            const QByteArray o = trimmedWhitespace(option);
            if (o == "close")
                Request.CloseRequested = true;
            else if (o == "keep-alive")
                KeepAlive = true;
        }
    }
}

void HttpRequestParser::endOfHead() {
    // Both lengths, or none of the Host an HTTP/1.1 request must name (RFC 9112 3.2, 6.3).
    if ((HaveLength && Chunked) || Hosts > 1 || (Request.MinorVersion >= 1 && Hosts == 0)) {
        fail(H::kStatusBadRequest);
        return;
    }
    if (Request.MinorVersion == 0 && !KeepAlive)
        Request.CloseRequested = true;
    // HTTP/1.0 knows no transfer coding: its framing cannot be trusted past this request
    // (RFC 9112 6.1), so the connection ends after the answer.
    if (Request.MinorVersion == 0 && Chunked)
        Request.CloseRequested = true;
    // An HTTP/1.0 client cannot take an interim answer: its expectation is ignored.
    const bool body = Chunked || Length > 0;
    if (Chunked) {
        P = Phase::ChunkSize;
        LineBytes = 0;
    } else if (Length > Limits->MaxBodyBytes) {
        fail(H::kStatusPayloadTooLarge);
    } else if (Length > 0) {
        P = Phase::Body;
        Remaining = Length;
    } else {
        // Without a body the request must complete now; the Body phase would wait for a byte that
        // may never come.
        complete();
    }
    // Worked out last, because the branches above may have failed or completed the request: a body
    // refused with 413 is not asked for.
    ContinueDue = St == State::Incomplete && body && ExpectContinue && Request.MinorVersion >= 1;
}

void HttpRequestParser::chunkSizeLine(const QByteArray& text) {
    const qsizetype semicolon = text.indexOf(';');
    // "1a;x=y" gives the digits "1a", a chunk of 26 bytes. Blanks inside the digits, as in "1 2",
    // pass byteInLine() and are refused below.
    const QByteArray digits = trimmedWhitespace(semicolon < 0 ? text : text.left(semicolon));
    bool ok = !digits.isEmpty() && digits.size() <= kMaxChunkSizeDigits;
    for (char c : digits)
        ok = ok && isHexDigit(c);
    if (!ok) {
        fail(H::kStatusBadRequest);
        return;
    }
    const qint64 size = digits.toLongLong(nullptr, 16);
    // The limit holds for the sum of all chunks and is checked before the data is read: at 65536,
    // two chunks of "8000" fit and a further "1" gets 413.
    BodyBytes += size;
    if (BodyBytes > Limits->MaxBodyBytes) {
        fail(H::kStatusPayloadTooLarge);
        return;
    }
    LineBytes = 0;
    if (size == 0) {
        // The last chunk has no data; the request completes at the empty line that ends the
        // trailers.
        P = Phase::Trailers;
    } else {
        P = Phase::ChunkData;
        Remaining = size;
    }
}

// Callers must return right after this, since a later complete() would overwrite the failed state.
void HttpRequestParser::fail(int status) {
    St = State::Failed;
    Error = status;
}

void HttpRequestParser::complete() {
    St = State::Complete;
}
