#pragma once

#include <QString>

// The desktop's default event sound (the sound theme's "bell" through libcanberra); where that
// cannot play, the window system's beep.
class SystemSound {
public:
    SystemSound();
    ~SystemSound();
    SystemSound(const SystemSound&) = delete;
    SystemSound& operator=(const SystemSound&) = delete;

    // Returns why the sound theme's event could not play (the beep was tried instead), or
    // nothing when it is playing. The reason names the theme's file it found, or the sound it
    // looked for where none was.
    QString Play();

    // The theme's file for an event: <dir>/sounds/<theme>/stereo/<event>.oga (or .ogg, .wav)
    // in the first of dataDirs that has one; "" for none.
    static QString findThemeSound(const QStringList& dataDirs, const QString& theme,
                                  const QString& event);
    // Where the desktop keeps its sound themes: $XDG_DATA_HOME, then $XDG_DATA_DIRS.
    static QStringList dataDirs();

private:
    void* Context = nullptr; // ca_context*
    int CreateError = 0;
};
