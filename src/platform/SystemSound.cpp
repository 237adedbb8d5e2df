/*
 * Plays the alarm sound in up to three steps: the event by its id through libcanberra, then the
 * theme's file found on disk, then the application beep. The constructor creates one context,
 * which Play() reuses and the destructor frees; when creation fails, its error code stands in for
 * the play result. findThemeSound() searches the directories dataDirs() lists, and what it finds
 * also decides which reason Play() returns.
 */
#include "platform/SystemSound.h"

#include "platform/PlatformTexts.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <canberra.h>

namespace {
constexpr const char* EventId = "bell";
constexpr const char* EventDescription = "Netvigil link alarm";
// libcanberra's own choice while no desktop setting names another theme.
constexpr const char* DefaultTheme = "freedesktop";
} // namespace

SystemSound::SystemSound() {
    ca_context* context = nullptr;
    CreateError = ca_context_create(&context);
    // On failure Context stays null, which is what Play() and the destructor test before using it.
    if (CreateError == CA_SUCCESS)
        Context = context;
}

SystemSound::~SystemSound() {
    if (Context)
        ca_context_destroy(static_cast<ca_context*>(Context));
}

QStringList SystemSound::dataDirs() {
    QStringList dirs;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME counts as unset, just as relative entries of XDG_DATA_DIRS are
    // skipped below.
    if (home.isEmpty() || QDir::isRelativePath(home))
        home = QDir::homePath() + QStringLiteral("/.local/share");
    dirs << home;
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& d : system.split(u':', Qt::SkipEmptyParts))
        if (!QDir::isRelativePath(d))
            dirs << d;
    return dirs;
}

QString SystemSound::findThemeSound(const QStringList& dataDirs, const QString& theme,
                                    const QString& event) {
    // The directory order outranks the extension: a .wav in the first directory wins over an .oga
    // in the second.
    for (const QString& dir : dataDirs)
        for (const char* ext : {".oga", ".ogg", ".wav"}) {
            const QString path = dir + QStringLiteral("/sounds/") + theme +
                                 QStringLiteral("/stereo/") + event + QLatin1String(ext);
            if (QFileInfo(path).isFile())
                return path;
        }
    return {};
}

QString SystemSound::Play() {
    auto* context = static_cast<ca_context*>(Context);
    // The call does not wait for the sound to end, so success means that libcanberra accepted it.
    // The closing nullptr ends the property list.
    int result = context ? ca_context_play(context, 0, CA_PROP_EVENT_ID, EventId,
                                           CA_PROP_EVENT_DESCRIPTION, EventDescription, nullptr)
                         : CreateError;
    if (result == CA_SUCCESS)
        return {};
    const QString file =
        findThemeSound(dataDirs(), QString::fromLatin1(DefaultTheme), QString::fromLatin1(EventId));
    // The theme's file by its name, where the library's own look-up missed it.
    if (context && !file.isEmpty()) {
        const QByteArray name = QFile::encodeName(file);
        if (ca_context_play(context, 0, CA_PROP_MEDIA_FILENAME, name.constData(),
                            CA_PROP_EVENT_DESCRIPTION, EventDescription, nullptr) == CA_SUCCESS)
            return {};
    }
    // The window system's bell is all that is left; most desktops without a sound device are
    // silent there too, so the reason goes back to be told.
    QApplication::beep();
    // The reason carries the first failure, even when playing the file by name failed as well.
    const QString library = QString::fromUtf8(ca_strerror(result));
    if (file.isEmpty())
        return QString::fromLatin1(PlatformTexts::kSoundNotInTheme)
            .arg(QString::fromLatin1(EventId), QString::fromLatin1(DefaultTheme), library);
    return QString::fromLatin1(PlatformTexts::kSoundDidNotPlay).arg(file, library);
}
