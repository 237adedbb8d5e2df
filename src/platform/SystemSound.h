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
    // nothing when it is playing.
    QString Play();

private:
    void* Context = nullptr; // ca_context*
    int CreateError = 0;
};
