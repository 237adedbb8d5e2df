#pragma once

#include "history/MinuteSummary.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

// Each judged host's usual behaviour from its own minute summaries of the last day, read on a
// thread of its own through a read-only connection (the history writer goes on meanwhile);
// each host's sum comes back by a queued signal, by value.
class BaselineReader : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSpanMs = 24 * 3600 * 1000;

    explicit BaselineReader(QObject* parent = nullptr);
    ~BaselineReader() override;

    // The day before nowMs of each host in file.
    void ask(const QString& file, const QStringList& hosts, qint64 nowMs);

signals:
    void read(const QString& host, const MinuteSummary& day);

private:
    class Worker;
    QThread Thread;
    Worker* Reader;
};
