/*
 * Writes each line straight to the descriptor, without a buffer, until a write fails; Broken then
 * silences later calls.
 */
#include "daemon/ListOutput.h"

#include "daemon/DaemonTexts.h"

#include <QByteArray>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

void ListOutput::line(const QString& text) {
    if (Broken)
        return;
    const QByteArray bytes = text.toUtf8() + '\n';
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(Fd, p, static_cast<size_t>(left));
        // A signal that interrupts the write is no failure; the same bytes are tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Broken = true;
            std::fprintf(stderr, "%s: standard output: %s; event lines go to the log only\n",
                         DaemonTexts::kProgram, std::strerror(errno));
            return;
        }
        // After 20 of 50 bytes, the next round writes the other 30.
        p += n;
        left -= n;
    }
}
