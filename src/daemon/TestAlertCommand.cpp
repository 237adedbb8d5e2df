/*
 * Sends a test through the configured alert channels and the SMS-by-mail route, prints each result
 * as it comes and waits in a local event loop for the last one. Configuration problems are printed
 * but do not by themselves stop the run or change the exit code. Channel results arrive through
 * the policy's testOutcome signal and are counted; the mail route reports through two callbacks,
 * one for results and one for its end.
 */
#include "daemon/TestAlertCommand.h"

#include "alert/AlertChannel.h"
#include "alert/AlertPolicy.h"
#include "alert/AlertSettings.h"
#include "alert/AlertTexts.h"
#include "alert/ModemChannels.h"
#include "alert/PushChannels.h"
#include "daemon/DaemonSettings.h"
#include "daemon/DaemonTexts.h"
#include "daemon/MailSmsTest.h"
#include "settings/ConfFile.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsTexts.h"

#include <QDir>
#include <QEventLoop>

#include <cstdio>

namespace T = DaemonTexts;

namespace {

// Flushed at once, so results written to a pipe or a file appear as they come and not when the
// buffer fills.
void say(FILE* to, const QString& text) {
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
    std::fflush(to);
}

} // namespace

int TestAlertCommand::run(const QString& dir) {
    ConfFile conf;
    if (const QString problem = conf.load(QDir(dir).filePath(QLatin1String(ConfFile::kFileName)));
        !problem.isEmpty())
        say(stderr, QLatin1String(T::kProgram) + QLatin1String(": ") + problem);
    AlertPolicy policy;
    QStringList problems;
    PushChannels::apply(policy, conf, &problems);
    // The modem sends to the checked numbers of Netvigil.ini.
    DaemonSettings settings;
    try {
        // A failed load only adds a problem line; the run goes on, so channels that do not need
        // these settings can still be tested.
        SettingsFile::load(QDir(dir).filePath(QLatin1String(SettingsTexts::kFileName)), settings);
    } catch (const std::exception& e) {
        problems.append(QString::fromUtf8(e.what()));
    }
    ModemChannels::apply(
        policy, conf, [&settings] { return settings.checkedRecipients(); }, &problems, dir);
    policy.setSenderTag([&settings] { return settings.text(SettingsControls::ed_from); });
    const AlertSettings mailSettings = AlertSettings::read(conf, &problems);
    for (const QString& p : problems)
        say(stderr, QLatin1String(T::kProgram) + QLatin1String(": ") + p);

    // One result is awaited per channel and recipient: channels with 1, 1 and 3 recipients make 5.
    int expected = 0;
    for (const AlertChannel* c : policy.channels())
        expected += int(c->recipients().size());
    // The SMS by mail goes to the checked numbers through the SMTP server of Netvigil.ini.
    MailSmsTest mail(settings, mailSettings);
    const bool mailing = !mail.numbers().isEmpty();
    if (expected == 0 && !mailing) {
        say(stderr, QLatin1String(T::kProgram) + QLatin1String(": ") +
                        QLatin1String(AlertTexts::kTestNoChannel));
        return T::kExitFailure;
    }
    int results = 0;
    // Without mail this part counts as done from the start, or quitWhenDone would never end the
    // loop.
    bool mailDone = !mailing;
    bool allSent = true;
    QEventLoop loop;
    auto print = [&](const AlertOutcome& o) {
        allSent = allSent && o.sent;
        say(stdout,
            o.sent
                ? QString::fromUtf8(AlertTexts::kTestSent).arg(o.channel, o.recipient)
                : QString::fromUtf8(AlertTexts::kTestFailed).arg(o.channel, o.recipient, o.reason));
    };
    auto quitWhenDone = [&] {
        if (results == expected && mailDone)
            loop.quit();
    };
    // Only channel outcomes raise the count, because expected leaves the mail results out; those
    // go through print alone.
    QObject::connect(&policy, &AlertPolicy::testOutcome, &loop, [&](const AlertOutcome& o) {
        print(o);
        ++results;
        quitWhenDone();
    });
    // Each channel answers within its own time bound, the mail within [smtp] timeout a step.
    if (expected > 0)
        policy.sendTest();
    if (mailing)
        mail.start(print, [&] {
            mailDone = true;
            quitWhenDone();
        });
    loop.exec();
    return allSent ? 0 : T::kExitFailure;
}
