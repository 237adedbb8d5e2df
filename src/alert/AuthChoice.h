#pragma once

#include "smtp/SmtpTypes.h"

#include <QString>
#include <QStringList>

// Which of our AUTH mechanisms to use, from the ones the server's EHLO offers. Over a
// protected line the strongest offered; over a plain line only one that never shows the
// password (CRAM-MD5). No usable one: smtpAuthNone and the reason in `why`.
TSmtpAuthType ChooseAuthType(const QStringList& offered, bool protectedLine, QString* why);

// The mechanisms named by the AUTH lines of an EHLO reply ("250-AUTH PLAIN LOGIN",
// "250-AUTH=LOGIN"), upper-case, without repeats.
QStringList OfferedAuthMechanisms(const QStringList& ehloLines);

// True when the EHLO reply offers STARTTLS.
bool OffersStartTls(const QStringList& ehloLines);
