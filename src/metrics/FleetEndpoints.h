#pragma once

#include "metrics/FleetReport.h"
#include "metrics/HttpAnswer.h"
#include "metrics/HttpRequest.h"

#include <optional>

// "/fleet" and "/api/fleet": the pages rendered elsewhere once per refresh, the same bytes for
// every client (read-only: GET and HEAD). Before the first pages: 503 with Retry-After.
class FleetEndpoints {
public:
    static bool serves(const QByteArray& path);
    HttpAnswer answer(const HttpRequest& request) const;
    void set(const FleetPages& pages) { Pages = pages; }

private:
    std::optional<FleetPages> Pages;
};
