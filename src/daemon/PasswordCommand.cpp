#include "daemon/PasswordCommand.h"

#include "alert/AlertSettingsTexts.h"
#include "daemon/DaemonTexts.h"
#include "settings/ConfFile.h"
#include "settings/MyCript.h"
#include "settings/SettingsError.h"

#include <QDir>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace T = DaemonTexts;

namespace PasswordCommand {
namespace {

int fail(const QString& text) {
    std::fprintf(stderr, "%s: %s\n", T::kProgram, text.toLocal8Bit().constData());
    return T::kExitFailure;
}

// One line from standard input without its line end; on a terminal it is not echoed. nullopt
// when nothing came at all; *tooLong when the line passed kMaxBytes.
std::optional<QByteArray> readLine(bool* tooLong) {
    *tooLong = false;
    const bool terminal = ::isatty(0) == 1;
    termios before{};
    const bool quiet = terminal && ::tcgetattr(0, &before) == 0;
    if (terminal)
        std::fputs(T::kPasswordPrompt, stderr);
    if (quiet) {
        termios noEcho = before;
        noEcho.c_lflag &= ~tcflag_t(ECHO);
        noEcho.c_lflag |= ECHONL;
        ::tcsetattr(0, TCSAFLUSH, &noEcho);
    }
    QByteArray line;
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(0, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n') {
            any = any || n > 0;
            break;
        }
        any = true;
        if (line.size() < kMaxBytes + 1)
            line.append(c);
    }
    if (quiet)
        ::tcsetattr(0, TCSAFLUSH, &before);
    if (line.endsWith('\r'))
        line.chop(1);
    *tooLong = line.size() > kMaxBytes;
    if (!any)
        return std::nullopt;
    return line;
}

} // namespace

int run(const QString& dir) {
    bool tooLong = false;
    const std::optional<QByteArray> password = readLine(&tooLong);
    if (!password)
        return fail(QString::fromLatin1(T::kNoPassword));
    if (tooLong)
        return fail(QString::fromLatin1(T::kPasswordTooLong).arg(kMaxBytes));

    const QString file = QDir(dir).filePath(QString::fromLatin1(ConfFile::kFileName));
    ConfFile conf;
    // A file that does not parse is left as it is: saving over it would lose its values.
    if (const QString problem = conf.load(file); !problem.isEmpty())
        return fail(problem);
    conf.setValue(QString::fromLatin1(AlertSettingsTexts::kPassword),
                  ScramblePassword(QString::fromUtf8(*password)));
    try {
        conf.save(file);
    } catch (const SettingsError& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    std::printf("%s\n",
                QString::fromLatin1(T::kPasswordStored).arg(file).toLocal8Bit().constData());
    return 0;
}

} // namespace PasswordCommand
