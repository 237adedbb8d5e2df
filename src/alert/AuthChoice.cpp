/*
 * Reads the lines of an EHLO reply and picks a login mechanism from them. Both readers split each
 * line with the same helper and match its first word without regard to case. ChooseAuthType
 * compares names exactly, so it expects the upper-case list that OfferedAuthMechanisms returns.
 */
#include "alert/AuthChoice.h"

#include "smtp/SmtpSessionTexts.h"

namespace {

// The keyword of one EHLO reply line after its "250-" or "250 ", and the rest.
QStringList Words(const QString& line) {
    // A line of four characters or fewer gives no words, so callers test for an empty list before
    // first(). "250-AUTH=LOGIN" gives AUTH and LOGIN.
    QString rest = line.mid(4).trimmed();
    rest.replace(QLatin1Char('='), QLatin1Char(' '));
    return rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

QStringList OfferedAuthMechanisms(const QStringList& ehloLines) {
    QStringList out;
    for (const QString& line : ehloLines) {
        const QStringList words = Words(line);
        if (words.isEmpty() || words.first().compare(QLatin1String("AUTH"), Qt::CaseInsensitive))
            continue;
        for (int i = 1; i < words.size(); ++i) {
            const QString mech = words.at(i).toUpper();
            // A server may send both "AUTH PLAIN LOGIN" and "AUTH=LOGIN": the result is PLAIN,
            // LOGIN.
            if (!out.contains(mech))
                out.append(mech);
        }
    }
    return out;
}

bool OffersStartTls(const QStringList& ehloLines) {
    for (const QString& line : ehloLines) {
        const QStringList words = Words(line);
        if (!words.isEmpty() &&
            words.first().compare(QLatin1String("STARTTLS"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

TSmtpAuthType ChooseAuthType(const QStringList& offered, bool protectedLine, QString* why) {
    using namespace SmtpSessionTexts;
    // Strongest first; over a plain line only the first is safe.
    struct Mechanism {
        const char* name;
        TSmtpAuthType type;
        bool safeInTheClear;
    };
    static constexpr Mechanism kOurs[] = {
        {kMechCramMd5, smtpAuthCramMD5, true},
        {kMechPlain, smtpAuthPlain, false},
        {kMechLogin, smtpAuthLogin, false},
    };
    for (const Mechanism& m : kOurs) {
        if ((protectedLine || m.safeInTheClear) && offered.contains(QLatin1String(m.name)))
            return m.type;
    }
    // On a plain line the reason is the missing protection, even when the server offers nothing
    // from kOurs.
    if (why) {
        if (offered.isEmpty())
            *why = QLatin1String(kNoAuthOffered);
        else if (!protectedLine)
            *why = QLatin1String(kNoSafeAuth);
        else
            *why = QLatin1String(kNoCommonAuth) + offered.join(QLatin1Char(' '));
    }
    return smtpAuthNone;
}
