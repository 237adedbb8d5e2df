#pragma once

#include <QAbstractSocket>
#include <QObject>

#include <memory>

// A probe's socket ends without a word to the probe: abort() would otherwise send its error and
// state signals into a probe that is closing or already gone.
inline void abortQuietly(QAbstractSocket& socket, QObject* probe) {
    socket.disconnect(probe);
    socket.abort();
}

// close() may run inside one of the socket's own signals, so the socket goes later.
template <class Socket> void dropSocketLater(std::unique_ptr<Socket>& socket, QObject* probe) {
    if (!socket)
        return;
    abortQuietly(*socket, probe);
    socket.release()->deleteLater();
}
