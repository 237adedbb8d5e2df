#pragma once

#include "metrics/HttpAnswer.h"
#include "metrics/HttpRequest.h"

#include <QString>
#include <optional>

class StatusSource;

// The status page and its JSON API beside /metrics: "/", "/api/status" and "/api/history".
// Read-only (GET and HEAD), every answer with a Content-Security-Policy; a bad parameter gets
// a 400 whose body says why on one line.
class StatusEndpoints {
public:
    explicit StatusEndpoints(StatusSource& source) : Source(source) {}

    // nullopt: not one of these paths.
    std::optional<HttpAnswer> answer(const HttpRequest& request);
    // Whether path is one of these.
    static bool serves(const QByteArray& path);

    // Seconds since 1970 (a whole number) or ISO 8601 (UTC when no zone is given).
    static std::optional<qint64> parseTime(const QString& text);

private:
    HttpAnswer page(const HttpRequest& request);
    HttpAnswer status();
    HttpAnswer history(const HttpRequest& request);
    HttpAnswer summaries(const QString& target, qint64 from, qint64 to, bool csv);

    StatusSource& Source;
};
