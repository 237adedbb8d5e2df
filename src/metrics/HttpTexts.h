#pragma once

// Status codes and fixed header texts of the metrics endpoint's HTTP/1.1.
namespace HttpTexts {

inline constexpr int kStatusContinue = 100;
inline constexpr int kStatusOk = 200;
inline constexpr int kStatusBadRequest = 400;
inline constexpr int kStatusNotFound = 404;
inline constexpr int kStatusMethodNotAllowed = 405;
inline constexpr int kStatusRequestTimeout = 408;
inline constexpr int kStatusPayloadTooLarge = 413;
inline constexpr int kStatusTooManyRequests = 429;
inline constexpr int kStatusExpectationFailed = 417;
inline constexpr int kStatusHeadTooLarge = 431;
inline constexpr int kStatusNotImplemented = 501;
inline constexpr int kStatusServiceUnavailable = 503;
inline constexpr int kStatusVersionNotSupported = 505;

// The reason phrase of a status above ("" for any other).
inline const char* reason(int status) {
    switch (status) {
    case kStatusContinue:
        return "Continue";
    case kStatusOk:
        return "OK";
    case kStatusBadRequest:
        return "Bad Request";
    case kStatusNotFound:
        return "Not Found";
    case kStatusMethodNotAllowed:
        return "Method Not Allowed";
    case kStatusRequestTimeout:
        return "Request Timeout";
    case kStatusPayloadTooLarge:
        return "Content Too Large";
    case kStatusTooManyRequests:
        return "Too Many Requests";
    case kStatusExpectationFailed:
        return "Expectation Failed";
    case kStatusHeadTooLarge:
        return "Request Header Fields Too Large";
    case kStatusNotImplemented:
        return "Not Implemented";
    case kStatusServiceUnavailable:
        return "Service Unavailable";
    case kStatusVersionNotSupported:
        return "HTTP Version Not Supported";
    default:
        return "";
    }
}

inline constexpr char kGet[] = "GET";
inline constexpr char kHead[] = "HEAD";
inline constexpr char kGetOrHead[] = "GET, HEAD";
// Every answer carries it: no browser takes a text answer for a script or a page.
inline constexpr char kNoSniffName[] = "X-Content-Type-Options";
inline constexpr char kNoSniff[] = "nosniff";
// The only expectation there is (RFC 9110 10.1.1); any other gets 417.
inline constexpr char kContinueExpectation[] = "100-continue";
inline constexpr char kErrorContentType[] = "text/plain; charset=utf-8";
inline constexpr char kRetryAfter[] = "Retry-After";
inline constexpr char kRetryAfterSeconds[] = "1";

} // namespace HttpTexts
