#pragma once

#include "platform/Timestamp.h"

#include <QString>
#include <stdexcept>

// Opening the log failed; heldByAnother() tells the single-instance case from a real error.
class LogOpenError : public std::runtime_error {
public:
    LogOpenError(const QString& message, bool heldByAnother);
    bool heldByAnother() const { return heldByAnother_; }

private:
    bool heldByAnother_;
};

// A write to the open log failed (disk full, I/O error).
class LogWriteError : public std::runtime_error {
public:
    explicit LogWriteError(const QString& message);
};

// "Netvigil.log": appended across runs, held open and exclusively locked for the whole run,
// so a second copy in the same directory cannot take it. Readers are never blocked.
class EventLog {
public:
    EventLog() = default;
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Opens (creating it when missing) for appending and takes the lock. Throws LogOpenError.
    void open(const QString& fileName);
    bool isOpen() const { return fd_ >= 0; }
    QString fileName() const { return fileName_; }

    // Writes stamp + text + CR LF and hands it to the system at once. Throws LogWriteError.
    // After close() nothing is written: events queued behind the shutdown are dropped.
    void appendLine(const QString& text,
                    Timestamp::Pattern pattern = Timestamp::Pattern::WithSpace);

    void close();

private:
    int fd_ = -1;
    QString fileName_;
};
