#pragma once

#include <QByteArray>

// One parsed request, as far as the metrics endpoint needs it.
struct HttpRequest {
    QByteArray Method;
    QByteArray Path;      // the request target without query (absolute form reduced to its path)
    QByteArray Query;     // after '?', still percent-encoded
    int MinorVersion = 1; // HTTP/1.x
    bool CloseRequested = false; // "Connection: close", or HTTP/1.0 without keep-alive
};
