/*
 * Masks credentials in a command line before it is displayed.
 */
#include "smtp/SmtpTrace.h"

#include "smtp/SmtpAuthTexts.h"

QString TraceCommandText(const QString& line, bool authAnswer) {
    using namespace SmtpAuthTexts;
    if (line.startsWith(QLatin1String(kAuthPlain), Qt::CaseInsensitive))
        return line.left(int(sizeof(kAuthPlain)) - 1) + QLatin1String(kMasked);
    // A line that starts a new AUTH command stays readable even with the flag set.
    if (authAnswer && !line.startsWith(QLatin1String(kAuthPrefix), Qt::CaseInsensitive))
        return QLatin1String(kMasked);
    return line;
}
