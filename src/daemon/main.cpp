#include "BuildConfig.h"
#include "daemon/DaemonDirectory.h"
#include "daemon/DaemonOptions.h"
#include "daemon/DaemonTexts.h"
#include "daemon/Netvigild.h"
#include "daemon/PasswordCommand.h"
#include "daemon/SilenceCommand.h"
#include "daemon/TestAlertCommand.h"
#include "platform/HostLookup.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

namespace T = DaemonTexts;

int main(int argc, char** argv) {
    // A reader of standard output that goes away must not end the monitor.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);

    QString error;
    const DaemonOptions options = DaemonOptions::parse(app.arguments().mid(1), &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n%s\n", T::kProgram, error.toLocal8Bit().constData(),
                     T::kTryHelp);
        return T::kExitUsage;
    }
    if (options.Help) {
        std::fputs(T::kUsage, stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("%s %s\n", T::kProgram, BuildConfig::kVersion);
        return 0;
    }

    if (options.SetPassword || options.TestAlert || options.Silence || options.SilenceClear) {
        QString why;
        const QString dir = DaemonDirectory::choose(options.Dir, &why);
        if (dir.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", T::kProgram, why.toLocal8Bit().constData());
            return T::kExitUsage;
        }
        const int code = options.SetPassword ? PasswordCommand::run(dir)
                         : options.TestAlert ? TestAlertCommand::run(dir)
                                             : SilenceCommand::run(dir, options);
        // The channels' connections are let go with deleteLater once the last answer came:
        // free them (and their TLS state) before the process ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return code;
    }

    std::unique_ptr<Netvigild> daemon;
    try {
        daemon = std::make_unique<Netvigild>();
    } catch (const std::exception& e) {
        // Said before any file is opened.
        std::fprintf(stderr, "%s: %s\n", T::kProgram, e.what());
        return T::kExitFailure;
    }
    const int code = daemon->start(options);
    if (code >= 0)
        return code;
    const int exitCode = app.exec();
    daemon.reset(); // writes the history's last rows
    // Done and saved: a host lookup left unanswered by its resolver must not hold the exit.
    HostLookup::exitWithoutWaiting(exitCode);
    return exitCode;
}
