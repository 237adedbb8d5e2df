#pragma once

#include "metrics/HttpAnswer.h"
#include "metrics/HttpRequest.h"

#include <QObject>
#include <memory>

class StatusSource;

// Answers the status page's paths (StatusEndpoints) away from the caller: ask() only starts
// the work, and answered() follows later on this object's thread, never from within ask().
// Whoever owns the figures decides where they are computed (the history's reads go to a
// thread of their own), so the server's loop never waits for them.
class StatusService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void ask(quint64 ticket, const HttpRequest& request) = 0;

signals:
    void answered(quint64 ticket, const HttpAnswer& answer);
};

// The endpoints over a StatusSource on this thread, answered on the next turn of the loop
// (sources whose figures cost nothing to read: fixed ones, tests).
class LocalStatusService : public StatusService {
    Q_OBJECT
public:
    explicit LocalStatusService(std::unique_ptr<StatusSource> source, QObject* parent = nullptr);
    ~LocalStatusService() override;

    void ask(quint64 ticket, const HttpRequest& request) override;

private:
    std::unique_ptr<StatusSource> Source;
};
