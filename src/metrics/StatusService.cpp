/*
 * Runs each request on a later turn of this object's event loop, from a copy, and emits the answer
 * with the caller's ticket.
 */
#include "metrics/StatusService.h"

#include "metrics/StatusEndpoints.h"
#include "metrics/StatusSource.h"

LocalStatusService::LocalStatusService(std::unique_ptr<StatusSource> source, QObject* parent)
    : StatusService(parent), Source(std::move(source)) {
    qRegisterMetaType<HttpAnswer>();
}

LocalStatusService::~LocalStatusService() = default;

void LocalStatusService::ask(quint64 ticket, const HttpRequest& request) {
    QMetaObject::invokeMethod(
        this,
        [this, ticket, request] {
            std::optional<HttpAnswer> a = StatusEndpoints(*Source).answer(request);
            // No answer from the endpoints still emits, with a default HttpAnswer.
            emit answered(ticket, a ? *a : HttpAnswer{});
        },
        Qt::QueuedConnection);
}
