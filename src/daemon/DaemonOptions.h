#pragma once

#include <QString>
#include <QStringList>

// The command line: netvigild [--dir DIR] [--metrics ADDR:PORT] [host], or
// netvigild --set-password [--dir DIR], or netvigild --test-alert [--dir DIR], or
// netvigild --silence HOST DURATION [--dir DIR], or netvigild --silence-clear HOST [--dir DIR].
struct DaemonOptions {
    bool Help = false;
    bool Version = false;
    bool SetPassword = false;
    bool TestAlert = false; // --test-alert: a test through every alert channel, then exit
    // --silence HOST DURATION, --silence-clear HOST: a silence given or ended, then exit.
    bool Silence = false;
    bool SilenceClear = false;
    QString SilenceHost;
    QString SilenceFor;
    QString Dir;     // empty: the default directory
    QString Metrics; // empty: from Netvigil.conf
    QString Host;    // empty: the settings file's host with Auto start

    // Arguments after the program name. An error gives the message in *error (no prefix).
    static DaemonOptions parse(const QStringList& args, QString* error);
};
