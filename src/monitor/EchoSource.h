#pragma once

#include <QString>

// What the monitor keeps of the ping component beside its echoes (which go through its
// transport): the settings a session starts with, and the Tag.
class EchoSource {
public:
    virtual ~EchoSource() = default;

    virtual void Configure(const QString& address, int timeoutMs, int ttl, int size) = 0;
    // The component's Tag: the count of consecutive failed echoes.
    virtual int Tag() const = 0;
    virtual void SetTag(int value) = 0;
};
