#pragma once

#include <QString>

// Standard output as the event list: one line per event, written at once (the journal reads
// it). A failed write stops the copy to standard output, once said on standard error; the
// log file stays the record.
class ListOutput {
public:
    explicit ListOutput(int fd = 1) : Fd(fd) {}
    void line(const QString& text);

private:
    int Fd;
    bool Broken = false;
};
