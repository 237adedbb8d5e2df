#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <utility>

// What the endpoint answers one request with; the connection adds the framing.
struct HttpAnswer {
    int Status = 200;
    QList<std::pair<QByteArray, QByteArray>> Headers; // besides Content-Length and Connection
    QByteArray Body;
    bool HeadOnly = false; // HEAD: the body's length is announced, the body not sent
};

Q_DECLARE_METATYPE(HttpAnswer)
