#include "smtp/SmtpReplyBuffer.h"

#include <cstring>

void TSmtpReplyBuffer::Commit(int count) {
    if (count <= 0)
        return;
    if (count > FreeCount())
        count = FreeCount();
    FCount += count;
    FData[FCount] = '\0';
}

void TSmtpReplyBuffer::Clear() {
    FCount = 0;
    FDiscarding = false;
    FData[0] = '\0';
}

void TSmtpReplyBuffer::Drop(int count) {
    std::memmove(FData, FData + count, size_t(FCount - count));
    FCount -= count;
    FData[FCount] = '\0';
}

bool TSmtpReplyBuffer::TakeLine(QByteArray& line) {
    for (;;) {
        // Zero bytes are searched past like any other byte, so they cannot hide a CR LF.
        int end = -1;
        for (int i = 0; i + 1 < FCount; ++i) {
            if (FData[i] == '\r' && FData[i + 1] == '\n') {
                end = i;
                break;
            }
        }
        if (FDiscarding) {
            if (end < 0) {
                // Keep a trailing CR: its LF may come with the next read.
                const int keep = FCount > 0 && FData[FCount - 1] == '\r' ? 1 : 0;
                Drop(FCount - keep);
                return false;
            }
            Drop(end + 2);
            FDiscarding = false;
            continue;
        }
        if (end < 0) {
            if (FCount < kCapacity)
                return false;
            // A full buffer without CR LF: hand it out as a line and drop the rest of it.
            const int length = FData[FCount - 1] == '\r' ? FCount - 1 : FCount;
            line = QByteArray(FData, length);
            line.replace('\0', ' ');
            Drop(length);
            FDiscarding = true;
            return true;
        }
        line = QByteArray(FData, end);
        line.replace('\0', ' ');
        Drop(end + 2);
        return true;
    }
}
