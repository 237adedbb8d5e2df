/*
 * Sends error text to the installed reporter, or to standard error when none is set or it throws.
 * No exception leaves the reporting calls.
 */
#include "platform/ErrorReport.h"

#include <cstdio>
#include <exception>

namespace {

ErrorReport::Reporter& currentReporter() {
    // Built on first use, so it is ready even during static initialisation.
    static ErrorReport::Reporter reporter;
    return reporter;
}

void toStandardError(const QString& text) {
    std::fprintf(stderr, "netvigil: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

void ErrorReport::setReporter(Reporter reporter) {
    currentReporter() = std::move(reporter);
}

void ErrorReport::report(const QString& text) noexcept {
    try {
        if (currentReporter())
            currentReporter()(text);
        else
            toStandardError(text);
    } catch (...) {
        // The reporter itself failed (out of memory, say); the text must still be seen.
        toStandardError(text);
    }
}

// Call only from inside a catch block: rethrowing with no current exception ends the program.
void ErrorReport::reportCurrentException() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()));
    } catch (...) {
        report(QStringLiteral("Unknown error."));
    }
}
