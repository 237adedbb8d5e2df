#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <functional>
#include <utility>

// The application's general error report: an exception that escapes an event handler ends
// that handler and is shown to the user; the program keeps running. Handlers run through
// run(), connectGuarded() or invokeLater(), so no exception ever unwinds through Qt.
class ErrorReport {
public:
    using Reporter = std::function<void(const QString& text)>;

    // The UI installs a reporter that shows a critical message box; without one the text goes
    // to standard error. nullptr restores that default.
    static void setReporter(Reporter reporter);

    // Shows text through the current reporter. Never throws.
    static void report(const QString& text) noexcept;

    // Reports the exception being handled; call only inside a catch block.
    static void reportCurrentException() noexcept;

    // Runs f; an exception is reported. Returns false when one was.
    template <class F> static bool run(F&& f) noexcept {
        try {
            std::forward<F>(f)();
            return true;
        } catch (...) {
            reportCurrentException();
            return false;
        }
    }
};

// Connects a signal to a handler that takes no arguments and runs under the error report.
template <class Sender, class Signal, class Handler>
QMetaObject::Connection connectGuarded(const Sender* sender, Signal signal, const QObject* context,
                                       Handler handler) {
    return QObject::connect(sender, signal, context,
                            [handler = std::move(handler)]() { ErrorReport::run(handler); });
}

// Runs handler later from the event loop (never inside the caller), under the error report.
template <class Handler> void invokeLater(QObject* context, Handler handler) {
    QMetaObject::invokeMethod(
        context, [handler = std::move(handler)]() { ErrorReport::run(handler); },
        Qt::QueuedConnection);
}
