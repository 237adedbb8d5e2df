#pragma once

#include <QApplication>

// The application object: catches any exception that escapes an event handler, shows it in
// the general error report (a critical message box) and lets the program go on.
class ErrorReportApplication : public QApplication {
    Q_OBJECT
public:
    ErrorReportApplication(int& argc, char** argv);
    ~ErrorReportApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;
};
