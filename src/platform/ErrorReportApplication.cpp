/*
 * Shows a critical message box for exceptions that escape event handlers, from construction until
 * destruction, and wraps event delivery in that report.
 */
#include "platform/ErrorReportApplication.h"

#include "platform/ErrorReport.h"
#include "platform/MessageBox.h"

ErrorReportApplication::ErrorReportApplication(int& argc, char** argv) : QApplication(argc, argv) {
    ErrorReport::setReporter(
        [](const QString& text) { MessageBox::show(text, MessageBox::Icon::Critical); });
}

ErrorReportApplication::~ErrorReportApplication() {
    ErrorReport::setReporter(nullptr);
}

bool ErrorReportApplication::notify(QObject* receiver, QEvent* event) {
    // Stays false, meaning not handled, when the handler throws.
    bool handled = false;
    ErrorReport::run([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
