/*
 * Answers requests for the fleet page and its JSON from a stored pair of rendered bodies, so no
 * request causes rendering. The method is checked first, then whether pages have been set, and
 * only then the path. Every answer leaves through withPolicy, which adds the shared security
 * headers.
 */
#include "metrics/FleetEndpoints.h"

#include "metrics/FleetPageHtml.h"
#include "metrics/FleetTexts.h"
#include "metrics/HttpTexts.h"
#include "metrics/StatusTexts.h"

namespace H = HttpTexts;
namespace S = StatusTexts;

namespace {

HttpAnswer withPolicy(HttpAnswer a, const QByteArray& policy) {
    a.Headers.append({QByteArray("Content-Security-Policy"), policy});
    a.Headers.append({QByteArray(H::kNoSniffName), QByteArray(H::kNoSniff)});
    a.Headers.append({QByteArray("Referrer-Policy"), QByteArray("no-referrer")});
    a.Headers.append({QByteArray("Cache-Control"), QByteArray("no-store")});
    return a;
}

} // namespace

bool FleetEndpoints::serves(const QByteArray& path) {
    return path == FleetTexts::kPagePath || path == FleetTexts::kJsonPath;
}

// Any path other than the page's gets the JSON, so ask serves() before calling.
HttpAnswer FleetEndpoints::answer(const HttpRequest& request) const {
    const bool head = request.Method == H::kHead;
    HttpAnswer a;
    if (request.Method != H::kGet && !head) {
        a.Status = H::kStatusMethodNotAllowed;
        a.Headers.append({QByteArray("Allow"), QByteArray(H::kGetOrHead)});
        return withPolicy(a, S::kApiPolicy);
    }
    // HEAD takes the same road as GET, body included; this flag alone tells them apart.
    a.HeadOnly = head;
    if (!Pages) {
        a.Status = H::kStatusServiceUnavailable;
        a.Headers.append({QByteArray("Content-Type"), QByteArray(H::kErrorContentType)});
        a.Headers.append({QByteArray(H::kRetryAfter), QByteArray(H::kRetryAfterSeconds)});
        a.Body = QByteArray::number(a.Status) + ' ' + H::reason(a.Status) + '\n';
        return withPolicy(a, S::kApiPolicy);
    }
    if (request.Path == FleetTexts::kPagePath) {
        a.Headers.append({QByteArray("Content-Type"), QByteArray(S::kHtmlType)});
        a.Body = Pages->Html;
        // The hash is appended straight to the policy text, so kPagePolicy has to end where
        // another style source may follow.
        return withPolicy(a, QByteArray(S::kPagePolicy) + FleetPageHtml::styleSource());
    }
    a.Headers.append({QByteArray("Content-Type"), QByteArray(S::kJsonType)});
    a.Body = Pages->Json;
    return withPolicy(a, S::kApiPolicy);
}
