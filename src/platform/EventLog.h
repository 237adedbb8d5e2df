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

// "Netvigil.log": appended across runs and held open for the whole run. The one-copy rule is
// bound to the directory: an exclusive lock on the directory itself is held for the run, so a
// log moved away by rotation (and a new one in its place) lets no second copy in. Readers are
// never blocked.
class EventLog {
public:
    EventLog() = default;
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Takes the directory's lock and opens (creating it when missing) for appending. Throws
    // LogOpenError.
    void open(const QString& fileName);
    // Opens the file name again (after rotation moved the file away), keeping the lock. On
    // failure the old file stays in use and LogOpenError is thrown.
    void reopen();
    bool isOpen() const { return fd_ >= 0; }
    QString fileName() const { return fileName_; }

    // Writes stamp + text + CR LF and hands it to the system at once. Throws LogWriteError.
    // After close() nothing is written: events queued behind the shutdown are dropped.
    void appendLine(const QString& text,
                    Timestamp::Pattern pattern = Timestamp::Pattern::WithSpace);

    void close();

private:
    int fd_ = -1;
    int lockFd_ = -1; // the directory, locked
    QString fileName_;
};
