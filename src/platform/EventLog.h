#pragma once

#include "platform/Timestamp.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimer>
#include <deque>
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
//
// A line the system would not take (disk full, I/O error) waits, with those behind it, and is
// written in order at the next line or retry once a write succeeds again. What waits is
// bounded; lines past the bound are counted and one line in their place says how many were
// lost between which times.
class EventLog {
public:
    static constexpr int kMaxWaitingLines = 1000;
    static constexpr qsizetype kMaxWaitingBytes = 256 * 1024;
    static constexpr int kRetryMs = 5000;

    EventLog();
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Takes the directory's lock and opens (creating it when missing) for appending. Throws
    // LogOpenError.
    void open(const QString& fileName);
    // Opens the file name again (after rotation moved the file away), keeping the lock. On
    // failure the old file stays in use and LogOpenError is thrown. Waiting lines go to the
    // new file.
    void reopen();
    bool isOpen() const { return fd_ >= 0; }
    QString fileName() const { return fileName_; }

    // Writes stamp + text + CR LF and hands it to the system at once. Returns false when the
    // line waits behind a failed write. The write that starts a failure throws LogWriteError
    // (the line waits all the same); while it lasts the lines wait without throwing.
    // After close() nothing is written: events queued behind the shutdown are dropped.
    bool appendLine(const QString& text,
                    Timestamp::Pattern pattern = Timestamp::Pattern::WithSpace);

    // What waits for the disk, and the lines lost past the bound not yet marked in the file.
    int waitingLines() const { return static_cast<int>(waiting_.size()); }
    qsizetype waitingBytes() const { return waitingBytes_; }
    int lostLines() const { return lost_; }

    // The descriptor written to, for a test that swaps a failing device under it.
    int descriptor() const { return fd_; }

    // Writes what waits once more, then closes; what still cannot be written is dropped.
    void close();

private:
    // Writes what waits, then the line that marks a loss. False while a write fails.
    bool flush();
    bool writeFront();
    void wait(QByteArray bytes, const QDateTime& when);
    QString failure() const;

    int fd_ = -1;
    int lockFd_ = -1; // the directory, locked
    QString fileName_;

    std::deque<QByteArray> waiting_;
    qsizetype waitingBytes_ = 0;
    qsizetype frontWritten_ = 0; // of waiting_.front(), taken by a short write
    int lastErrno_ = 0;
    int lost_ = 0;
    QDateTime firstLost_;
    QDateTime lastLost_;
    int lostErrno_ = 0;
    QTimer retry_;
};
