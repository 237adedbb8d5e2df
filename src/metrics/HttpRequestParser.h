#pragma once

#include "metrics/HttpLimits.h"
#include "metrics/HttpRequest.h"

#include <QByteArray>
#include <utility>

// Reads one HTTP/1.x request at a time from the bytes a client sends, within HttpLimits: the
// head is kept (at most MaxHeadBytes), a body is read and dropped. Anything malformed ends it
// with the status to answer (400, 413, 417, 431, 501, 505); the caller then closes.
class HttpRequestParser {
public:
    enum class State { Incomplete, Complete, Failed };

    explicit HttpRequestParser(const HttpLimits& limits) : Limits(&limits) {}

    // Takes bytes up to the end of one request or the first fault; returns how many it took.
    // The rest belongs to the next request (pipelining).
    qsizetype consume(const char* data, qsizetype size);

    State state() const { return St; }
    bool started() const { return Started; } // a byte of this request has arrived
    int errorStatus() const { return Error; }
    const HttpRequest& request() const { return Request; }
    // True once, when the head asked for "100 Continue" before its body (the parser has
    // stopped at the body's start, so that interim answer goes out before the final one).
    bool takeContinue() { return std::exchange(ContinueDue, false); }

    // Ready for the connection's next request.
    void reset();

private:
    enum class Phase { RequestLine, Headers, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailers };

    bool byteInLine(char c);
    void line(const QByteArray& text);
    void requestLine(const QByteArray& text);
    void headerLine(const QByteArray& text);
    void endOfHead();
    void chunkSizeLine(const QByteArray& text);
    void fail(int status);
    void complete();

    const HttpLimits* Limits;
    State St = State::Incomplete;
    Phase P = Phase::RequestLine;
    bool Started = false;
    int Error = 0;
    HttpRequest Request;
    QByteArray Line;
    qsizetype HeadBytes = 0;
    qsizetype LineBytes = 0; // of a chunk line
    int EmptyLines = 0;
    int HeaderLines = 0;
    int Hosts = 0;
    bool HaveLength = false;
    qint64 Length = 0;
    bool Chunked = false;
    bool KeepAlive = false;
    bool ExpectContinue = false;
    bool ContinueDue = false;
    qint64 BodyBytes = 0;
    qint64 Remaining = 0;
};
