#pragma once

#include <QString>

// The command line as the trace (OnCommand, OnDisplay) shows it. Lines that carry a
// credential show "****" in its place: the argument of "AUTH PLAIN", and every line sent as
// an answer to an AUTH challenge (the LOGIN user name and password, the CRAM-MD5 response).
// `authAnswer` tells that the line answers a challenge. The wire bytes are never changed.
QString TraceCommandText(const QString& line, bool authAnswer);
