#pragma once

#include <QByteArray>

// The 4096-byte buffer of received, not yet consumed reply bytes, split into lines at CR LF.
// It knows nothing of SMTP. Limits: a full buffer without CR LF is handed out as one line
// (so the client never stalls on it) and the rest of that line, up to its CR LF, is dropped;
// zero bytes are ordinary data and come out as blanks.
class TSmtpReplyBuffer {
public:
    static constexpr int kCapacity = 4096;

    // Room for the next read: FreeSpace() has FreeCount() bytes; Commit() adds what was read.
    char* FreeSpace() { return FData + FCount; }
    int FreeCount() const { return kCapacity - FCount; }
    void Commit(int count);

    // Takes the next line without its CR LF; false when no complete line is held.
    bool TakeLine(QByteArray& line);

    int Count() const { return FCount; }
    void Clear();

private:
    void Drop(int count);

    char FData[kCapacity + 1] = {}; // one more for the terminating zero byte
    int FCount = 0;
    bool FDiscarding = false; // dropping the tail of an overlong line
};
