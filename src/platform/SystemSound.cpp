#include "platform/SystemSound.h"

#include <QApplication>
#include <canberra.h>

namespace {
constexpr const char* EventId = "bell";
constexpr const char* EventDescription = "Netvigil link alarm";
} // namespace

SystemSound::SystemSound() {
    ca_context* context = nullptr;
    CreateError = ca_context_create(&context);
    if (CreateError == CA_SUCCESS)
        Context = context;
}

SystemSound::~SystemSound() {
    if (Context)
        ca_context_destroy(static_cast<ca_context*>(Context));
}

QString SystemSound::Play() {
    const int result =
        Context ? ca_context_play(static_cast<ca_context*>(Context), 0, CA_PROP_EVENT_ID, EventId,
                                  CA_PROP_EVENT_DESCRIPTION, EventDescription, nullptr)
                : CreateError;
    if (result == CA_SUCCESS)
        return {};
    // The window system's bell is all that is left; most desktops without a sound device are
    // silent there too, so the reason goes back to be told.
    QApplication::beep();
    return QStringLiteral("libcanberra: %1").arg(QString::fromUtf8(ca_strerror(result)));
}
