#include "platform/SystemSound.h"

#include <QApplication>
#include <canberra.h>

namespace {
constexpr const char* EventId = "bell";
constexpr const char* EventDescription = "Netvigil link alarm";
} // namespace

SystemSound::SystemSound() {
    ca_context* context = nullptr;
    if (ca_context_create(&context) == CA_SUCCESS)
        Context = context;
}

SystemSound::~SystemSound() {
    if (Context)
        ca_context_destroy(static_cast<ca_context*>(Context));
}

void SystemSound::Play() {
    if (Context &&
        ca_context_play(static_cast<ca_context*>(Context), 0, CA_PROP_EVENT_ID, EventId,
                        CA_PROP_EVENT_DESCRIPTION, EventDescription, nullptr) == CA_SUCCESS)
        return;
    QApplication::beep();
}
