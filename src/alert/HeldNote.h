#pragma once

#include <QString>
#include <QtGlobal>

// The note appended to a message that waited for the uplink: how long it was down, as
// HH:MM:SS (the hours past 99 when it lasted that long). Mail and the other channels say it
// alike.
QString heldNote(qint64 seconds);
// The note of a message that waited as long as it may and goes while the uplink is still down.
QString heldTooLongNote(qint64 seconds);
