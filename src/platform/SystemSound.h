#pragma once

// The desktop's default event sound (the sound theme's "bell" through libcanberra); where that
// cannot play, the window system's beep.
class SystemSound {
public:
    SystemSound();
    ~SystemSound();
    SystemSound(const SystemSound&) = delete;
    SystemSound& operator=(const SystemSound&) = delete;

    void Play();

private:
    void* Context = nullptr; // ca_context*
};
