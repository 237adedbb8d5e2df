// The push channels against a loopback server that records what they post: method, path,
// headers and body as each service documents them, and the failures (an HTTP error, no answer,
// a refused certificate, a refused connection, an answer too long).
#include "alert/PushChannels.h"
#include "alert/AlertPolicy.h"
#include "alert/NtfyChannel.h"
#include "alert/PushSettings.h"
#include "alert/TelegramChannel.h"
#include "alert/WebhookChannel.h"
#include "fixtures/HttpRecorder.h"
#include "fixtures/TestCertificates.h"
#include "platform/Clock.h"
#include "settings/ConfFile.h"
#include "support/FixedClock.h"
#include "support/TestFiles.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Sends alerts through the real channel classes to an HTTPS server on the loopback address and
// compares what the server recorded and what the channel reported. The earlier tests build one
// channel and push one message through attempt(), which waits for the finished signal and returns
// it as a Result. The later ones start from settings: PushSettings parses them,
// PushChannels::install() puts the channels into an AlertPolicy, and the alert goes through the
// policy with its retries. The certificates are made once and shared by the whole suite.
struct Result {
    QString recipient;
    bool sent = false;
    QString reason;
    QString kind;
};

// The servers take their certificates from Certs and the channels are told to trust its CA file,
// so both ends of a connection depend on the same static object.
class PushChannelsTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the certificates are not made again for
    // each test.
    static void SetUpTestSuite() {
        Certs = new TestCertificates;
        ASSERT_TRUE(Certs->make()) << Certs->error().toStdString();
    }
    static void TearDownTestSuite() {
        delete Certs;
        Certs = nullptr;
    }

    // Starts a recorder that presents `cert` and answers with `extra`.
    std::unique_ptr<HttpRecorder> server(QStringList extra = {},
                                         TestCertificates::Kind cert = TestCertificates::Good) {
        // The extra arguments follow the certificate ones and script the answer, for example a
        // status, a body or a header.
        auto s = std::make_unique<HttpRecorder>(Certs->serverArgs(cert) + extra);
        // ASSERT_TRUE would not compile here, since it returns without a value; a server that did
        // not start is still returned.
        EXPECT_TRUE(s->start()) << s->error().toStdString();
        return s;
    }
    // The port differs from run to run, so expected URLs and reasons are built from it instead of
    // being written out.
    QUrl url(const HttpRecorder& s, const QString& path, const QString& host = "127.0.0.1") {
        return QUrl(QStringLiteral("https://%1:%2%3").arg(host).arg(s.port()).arg(path));
    }
    // One attempt through the channel and its result.
    Result attempt(HttpChannel& channel, const AlertMessage& message = down()) {
        // The certificates come from a CA that no system store knows, so even the good one needs
        // this file to be accepted.
        channel.setTls({Certs->caFile()});
        // The spy has to be connected before send(), or a result given early would be missed and
        // the check below would prove nothing.
        QSignalSpy spy(&channel, &AlertChannel::finished);
        // value(0) gives an empty string for a channel without recipients, where an index would
        // run past the end.
        channel.send(message, channel.recipients().value(0));
        EXPECT_EQ(spy.size(), 0); // never from inside send()
        // wait() runs the event loop that the request needs to make progress. Its 20 s leave room
        // for a channel's own timeout to fire first and be reported as a result.
        EXPECT_TRUE(spy.wait(20000));
        // takeFirst() on an empty list is an error, so a channel that never answered yields a
        // default Result: not sent, no reason.
        if (spy.isEmpty())
            return {};
        const QList<QVariant> a = spy.takeFirst();
        // The positions follow the signal's arguments: recipient, sent, reason, kind. A change in
        // the signal's order would still compile here, because they are read as QVariants.
        return {a[0].toString(), a[1].toBool(), a[2].toString(), a[3].toString()};
    }
    // The time carries a fixed offset of +01:00, so the expected texts come out the same in
    // whatever time zone the test runs.
    static AlertMessage down() {
        const QDateTime since(QDate(2026, 12, 16), QTime(17, 0, 0), Qt::OffsetFromUTC, 3600);
        AlertMessage m =
            AlertPolicy::downMessage("10.0.0.1", "router gone", since, AlertMessage::Kind::Down);
        // Set by hand so that the webhook's down_seconds can be compared with exactly 95.
        m.downSeconds = 95;
        return m;
    }

    static TestCertificates* Certs;
};
TestCertificates* PushChannelsTest::Certs = nullptr;

TEST_F(PushChannelsTest, NtfyPostsTheTextWithTitlePriorityAndBearer) {
    auto s = server();
    NtfyChannel ch(url(*s, "/alerts"), "tk_secret", "high");
    const Result r = attempt(ch);
    EXPECT_TRUE(r.sent) << r.reason.toStdString();
    // An ntfy result shows the whole URL with its topic. A webhook's path is often the secret
    // itself, so the next test expects only scheme, host and port there.
    EXPECT_EQ(r.recipient, url(*s, "/alerts").toString());
    // The list of requests is read only after the recorder has one, since at(0) on an empty list
    // would end the whole program.
    ASSERT_TRUE(s->waitForRequests(1));
    const HttpRecorder::Request q = s->requests().at(0);
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.path, "/alerts");
    EXPECT_EQ(q.header("Title"), "Link DOWN to 10.0.0.1");
    EXPECT_EQ(q.header("Priority"), "high");
    EXPECT_EQ(q.header("Authorization"), "Bearer tk_secret");
    EXPECT_EQ(q.body, "Link DOWN to 10.0.0.1: router gone (down since 2026-12-16 17:00:00 +01:00)");
}

// Four messages go to one recorder. attempt() waits for each result before the next starts, so
// q[0] to q[3] are in sending order: plain JSON, Slack "up", Slack with escapes, plain JSON with
// the same kind of text.
TEST_F(PushChannelsTest, WebhookPostsJsonOrTheSlackBody) {
    auto s = server();
    WebhookChannel json(url(*s, "/hooks/T0/B0/secret"), PushSettings::WebhookFormat::Json);
    const Result r = attempt(json);
    EXPECT_TRUE(r.sent) << r.reason.toStdString();
    EXPECT_EQ(r.recipient, QStringLiteral("https://127.0.0.1:%1").arg(s->port())); // no path
    WebhookChannel slack(url(*s, "/slack"), PushSettings::WebhookFormat::Slack);
    // 3725 s is 1 h, 2 min and 5 s, which q[1] has to show as 01:02:05.
    EXPECT_TRUE(attempt(slack, AlertPolicy::upMessage("10.0.0.1", {}, 3725)).sent);
    // Slack's own escapes: "<!channel>" in a text would otherwise notify a whole channel.
    EXPECT_TRUE(attempt(slack, AlertPolicy::downMessage("10.0.0.1", "<!channel> R&D > 5 min", {},
                                                        AlertMessage::Kind::Down))
                    .sent);
    EXPECT_TRUE(attempt(json, AlertPolicy::downMessage("10.0.0.1", "<!channel> R&D", {},
                                                       AlertMessage::Kind::Down))
                    .sent);
    ASSERT_TRUE(s->waitForRequests(4));
    const auto q = s->requests();
    EXPECT_EQ(q[0].path, "/hooks/T0/B0/secret");
    EXPECT_EQ(q[0].header("Content-Type"), "application/json");
    const QJsonObject o = QJsonDocument::fromJson(q[0].body).object();
    EXPECT_EQ(o.value("text").toString(),
              "Link DOWN to 10.0.0.1: router gone (down since 2026-12-16 17:00:00 +01:00)");
    EXPECT_EQ(o.value("host").toString(), "10.0.0.1");
    EXPECT_EQ(o.value("state").toString(), "down");
    // ISO form with the offset kept; converting to UTC would give 16:00.
    EXPECT_EQ(o.value("since").toString(), "2026-12-16T17:00:00+01:00");
    EXPECT_EQ(o.value("down_seconds").toInt(), 95);
    // Compared as bytes: the Slack body holds the text and none of the extra keys of the JSON
    // format.
    EXPECT_EQ(q[1].body, R"({"text":"Link UP to 10.0.0.1 after 01:02:05"})");
    // Ends at the opening parenthesis, because the message was made without a start time and the
    // rest is left open. The & of "R&D" becomes &amp; once; escaping it after < and > would turn
    // &lt; into &amp;lt;.
    EXPECT_TRUE(QJsonDocument::fromJson(q[2].body).object().value("text").toString().startsWith(
        "Link DOWN to 10.0.0.1: &lt;!channel&gt; R&amp;D &gt; 5 min ("))
        << q[2].body.toStdString();
    EXPECT_TRUE(QJsonDocument::fromJson(q[3].body).object().value("text").toString().startsWith(
        "Link DOWN to 10.0.0.1: <!channel> R&D (")) // JSON as it is
        << q[3].body.toStdString();
}

TEST_F(PushChannelsTest, TelegramPostsSendMessageAndNeverShowsTheToken) {
    auto ok = server({"--body", R"({"ok":true,"result":{}})"});
    // The base URL ends in a slash here and has no path further down. The recorded path must start
    // with one slash, not two.
    TelegramChannel ch(url(*ok, "/"), "123:SECRET", "-1001");
    const Result r = attempt(ch);
    EXPECT_TRUE(r.sent) << r.reason.toStdString();
    // The recipient shown is the chat, as the URL would contain the token.
    EXPECT_EQ(r.recipient, "chat -1001");
    ASSERT_TRUE(ok->waitForRequests(1));
    const auto q = ok->requests().at(0);
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.path, "/bot123:SECRET/sendMessage");
    EXPECT_EQ(q.header("Content-Type"), "application/json");
    // The raw strings need their own delimiter: the body contains a closing parenthesis followed
    // by a quote, which would end a plain raw string. The chat id is sent as a JSON string, minus
    // sign included.
    EXPECT_EQ(q.body, R"j({"chat_id":"-1001","text":"Link DOWN to 10.0.0.1: router gone )j"
                      R"j((down since 2026-12-16 17:00:00 +01:00)"})j");

    // A refusal names the API's description, with the token taken out of whatever it echoes.
    auto refused = server({"--status", "401", "--body",
                           R"({"ok":false,"description":"Unauthorized: bot123:SECRET"})"});
    TelegramChannel bad(url(*refused, ""), "123:SECRET", "-1001");
    const Result f = attempt(bad);
    EXPECT_FALSE(f.sent);
    EXPECT_EQ(f.kind, "http");
    // Status line, then the description from the body. Only the token is replaced, so the "bot" in
    // front of it stays.
    EXPECT_EQ(f.reason, "HTTP 401 Unauthorized: Unauthorized: bot<secret>");
    // And a "200" that is not ok is no success.
    auto notOk = server({"--body", R"({"ok":false,"description":"chat not found"})"});
    TelegramChannel lost(url(*notOk, ""), "123:SECRET", "-1001");
    // The HTTP status alone does not decide: the body's "ok" is read too, and the reason has the
    // same form as for an error status.
    EXPECT_EQ(attempt(lost).reason, "HTTP 200 OK: chat not found");
}

TEST_F(PushChannelsTest, FailuresAreNamedWithoutTheUrl) {
    struct Case {
        const char* what;
        QStringList serverArgs;
        TestCertificates::Kind cert;
        QString reasonStart;
        QString kind;
        // Whether the failure comes after the request was posted. Certificate failures stop the
        // connection during the handshake, before the token in the path could leave the program.
        bool requestSeen;
    };
    const Case cases[] = {
        {"500",
         {"--status", "500"},
         TestCertificates::Good,
         "HTTP 500 Internal Server Error",
         "http",
         true},
        {"silence",
         {"--silent"},
         TestCertificates::Good,
         "no answer from 127.0.0.1:",
         "timeout",
         true},
        {"too long",
         {"--big", "200000"},
         TestCertificates::Good,
         "the answer is longer than 64 KiB",
         "reply",
         true},
        {"expired", {}, TestCertificates::Expired, "certificate has expired", "tls", false},
        {"wrong host", {}, TestCertificates::WrongHost, "host name mismatch", "tls", false},
        {"self-signed",
         {},
         TestCertificates::SelfSigned,
         "certificate is self-signed",
         "tls",
         false},
    };
    // A Telegram channel is used because its token sits in the URL, the text a network error is
    // most likely to quote.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = server(c.serverArgs, c.cert);
        TelegramChannel ch(url(*s, ""), "123:SECRET", "7");
        // Brings the silent server's timeout down to 1.5 s, well within the 20 s that attempt()
        // waits.
        ch.setTimeoutMs(1500);
        const Result r = attempt(ch);
        EXPECT_FALSE(r.sent);
        // A prefix is compared, since some reasons go on with a port or other details.
        EXPECT_TRUE(r.reason.startsWith(c.reasonStart)) << r.reason.toStdString();
        EXPECT_FALSE(r.reason.contains("SECRET")) << r.reason.toStdString();
        EXPECT_EQ(r.kind, c.kind);
        if (c.requestSeen)
            EXPECT_EQ(s->requests().size(), 1);
        else
            EXPECT_TRUE(s->requests().isEmpty()); // nothing was posted to a refused server
    }

    // Listening for a moment gets a free port from the system; once it is closed, connecting there
    // is refused at once.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Has to be read before close(), after which serverPort() returns 0.
    const quint16 port = closed.serverPort();
    closed.close();
    NtfyChannel ch(QUrl(QStringLiteral("https://127.0.0.1:%1/t").arg(port)), {}, {});
    const Result r = attempt(ch);
    EXPECT_EQ(r.reason, QStringLiteral("connection refused by 127.0.0.1:%1").arg(port));
    EXPECT_EQ(r.kind, "connect");
}

TEST_F(PushChannelsTest, SettingsTurnChannelsOnlyOnWithTheirKeys) {
    ConfFile conf;
    QStringList problems;
    AlertPolicy policy;
    PushChannels::install(policy, PushSettings::read(conf, &problems));
    // An empty configuration is a valid one: no channels and nothing to report.
    EXPECT_TRUE(policy.channels().isEmpty());
    EXPECT_TRUE(problems.isEmpty());

    conf.setValue("ntfy/url", "https://ntfy.example/alerts");
    conf.setValue("ntfy/priority", "urgent");
    conf.setValue("webhook/url", "https://hooks.example/services/x");
    conf.setValue("webhook/format", "slack");
    conf.setValue("telegram/token", "123:SECRET");
    PushSettings s = PushSettings::read(conf, &problems);
    PushChannels::install(policy, s);
    ASSERT_EQ(policy.channels().size(), 2); // telegram needs its chat_id too
    conf.setValue("telegram/chat_id", "42");
    s = PushSettings::read(conf, &problems);
    // The policy already has two channels and ends with three, not five, so install() replaces the
    // earlier set instead of adding to it.
    PushChannels::install(policy, s);
    ASSERT_EQ(policy.channels().size(), 3);
    // The order is ntfy, webhook, telegram, whatever the order of the keys in the file.
    EXPECT_EQ(policy.channels()[2]->recipients(), QStringList{"chat 42"});
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();

    // Written back and read again: the same settings.
    ConfFile again;
    s.write(again);
    // A null problem list is accepted. Any field that write() forgot would make the two differ.
    EXPECT_EQ(PushSettings::read(again, nullptr), s);

    // A token never goes over plain http; bad values leave their default and say so.
    conf.setValue("ntfy/url", "http://ntfy.example/alerts");
    // With the token set, the http address turns ntfy off. An unknown webhook format falls back to
    // Json instead, and an ftp address turns Telegram off, which makes three problems.
    conf.setValue("ntfy/token", "tk");
    conf.setValue("webhook/format", "xml");
    conf.setValue("telegram/api", "ftp://api.example");
    s = PushSettings::read(conf, &problems);
    EXPECT_FALSE(s.ntfyOn());
    EXPECT_EQ(s.webhookFormat, PushSettings::WebhookFormat::Json);
    EXPECT_FALSE(s.telegramOn());
    EXPECT_EQ(problems.size(), 3) << problems.join('\n').toStdString();
    for (const QString& p : problems)
        EXPECT_FALSE(p.contains("SECRET"));
}

// A token or URL that could add a header or move the request leaves its channel off, and the
// line says so, showing no secret.
TEST_F(PushChannelsTest, TokensAndUrlsThatCouldForgeARequestLeaveTheChannelOff) {
    // Each row spoils one key of a configuration that is otherwise good for all three channels. An
    // encoded %2e%2e counts as dot segments just as ".." does. The expected line names the key
    // and, for most URLs, the host, but not the path.
    const struct {
        const char* key;
        QString value;
        const char* line; // the start of the only line
    } cases[] = {
        {"ntfy/token", "tk_1\r\nX-Evil: 1",
         "Netvigil.conf: ntfy is off: ntfy/token=... is not a token"},
        {"ntfy/token", "tk 1", "Netvigil.conf: ntfy is off: ntfy/token=..."},
        {"ntfy/token", "tk/../1", "Netvigil.conf: ntfy is off: ntfy/token=..."},
        {"ntfy/url", "https://ntfy.example/a b",
         "Netvigil.conf: ntfy is off: ntfy/url=https://ntfy.example/..."},
        {"ntfy/url", "http://ntfy.example/alerts",
         "Netvigil.conf: ntfy is off: ntfy/url=http://ntfy.example/... is not an https URL"},
        {"webhook/url", "https://hooks.example/a/../admin",
         "Netvigil.conf: webhook is off: webhook/url=https://hooks.example/..."},
        {"webhook/url", "https://hooks.example/a/%2e%2e/admin",
         "Netvigil.conf: webhook is off: webhook/url="},
        {"webhook/url", "https://hooks.example/a\tb",
         "Netvigil.conf: webhook is off: webhook/url="},
        {"webhook/url", "ftp://hooks.example/x",
         "Netvigil.conf: webhook is off: webhook/url=ftp://hooks.example/..."},
        {"telegram/token", "123:AB/../../x",
         "Netvigil.conf: telegram is off: telegram/token=... is not a bot token"},
        {"telegram/token", "123:AB\r\n", "Netvigil.conf: telegram is off: telegram/token=..."},
        {"telegram/api", "https://api.example/./x",
         "Netvigil.conf: telegram is off: telegram/api=https://api.example/..."},
    };
    for (const auto& c : cases) {
        ConfFile conf;
        conf.setValue("ntfy/url", "https://ntfy.example/alerts");
        conf.setValue("ntfy/token", "tk_fine");
        conf.setValue("webhook/url", "https://hooks.example/x");
        conf.setValue("telegram/token", "123:AB");
        conf.setValue("telegram/chat_id", "42");
        // Has to come after the good values, as it overwrites one of them.
        conf.setValue(c.key, c.value);
        QStringList problems;
        const PushSettings s = PushSettings::read(conf, &problems);
        ASSERT_EQ(problems.size(), 1) << c.key << " " << problems.join('\n').toStdString();
        EXPECT_TRUE(problems[0].startsWith(c.line)) << problems[0].toStdString();
        // A bad secret or URL has no sensible default, so the line must not claim that one was
        // used.
        EXPECT_FALSE(problems[0].contains("default used"));
        // Pieces of the rejected paths and tokens; finding one would mean that the line echoes the
        // value.
        EXPECT_FALSE(problems[0].contains("admin") || problems[0].contains("AB") ||
                     problems[0].contains("tk_"))
            << problems[0].toStdString();
        // The part before the slash names the channel. That one must be off and the other two
        // still on, so one bad key does not silence the rest.
        const QString key = QLatin1String(c.key);
        EXPECT_EQ(s.ntfyOn(), !key.startsWith("ntfy")) << c.key;
        EXPECT_EQ(s.webhookOn(), !key.startsWith("webhook")) << c.key;
        EXPECT_EQ(s.telegramOn(), !key.startsWith("telegram")) << c.key;
    }
}

// A service's "not before" (429 with Retry-After in seconds or as a date, Telegram's
// retry_after) sets the next try, within the repeat interval; beyond it the message fails.
TEST_F(PushChannelsTest, TheNextTryWaitsAsLongAsTheServiceAsks) {
    // With the clock held at 17:00:00 UTC, a Retry-After date of 17:00:45 is exactly 45 s away,
    // however long the test takes.
    FixedClock time(QDateTime(QDate(2026, 12, 16), QTime(17, 0, 0), Qt::UTC));
    Clock::setCurrent(&time);
    const struct {
        const char* channel;
        QStringList answer;
        // The limit on the wait. With 1 minute, the 120 s asked for come too late and the message
        // fails; with 0, the wait is capped at 3600 s.
        int repeatMinutes;
        const char* next; // the retry line's wait, or nullptr: failed at once
    } cases[] = {
        {"ntfy", {"--status", "429", "--header", "Retry-After: 120"}, 0, "next try in 120 s"},
        {"ntfy",
         {"--status", "503", "--header", "Retry-After: Wed, 16 Dec 2026 17:00:45 GMT"},
         0,
         "next try in 45 s"},
        {"telegram",
         {"--status", "429", "--body",
          R"({"ok":false,"error_code":429,"parameters":{"retry_after":35}})"},
         0,
         "next try in 35 s"},
        // Not a "later" answer, or a wait past the repeat: the planned try, or none.
        {"ntfy", {"--status", "500", "--header", "Retry-After: 120"}, 0, "next try in 1 s"},
        {"ntfy", {"--status", "429", "--header", "Retry-After: soon"}, 0, "next try in 1 s"},
        {"ntfy", {"--status", "429", "--header", "Retry-After: 120"}, 1, nullptr},
        {"ntfy", {"--status", "429", "--header", "Retry-After: 99999999"}, 0, "next try in 3600 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.join(' ').toStdString());
        auto s = server(c.answer);
        PushSettings settings;
        // The CA file goes in through the settings here, because install() makes the channels and
        // attempt() is not used.
        if (QLatin1String(c.channel) == QLatin1String("ntfy")) {
            settings.ntfyUrl = url(*s, "/alerts");
            settings.ntfyCaFile = Certs->caFile();
        } else {
            settings.telegramToken = "123:AB";
            settings.telegramChatId = "42";
            settings.telegramApi = url(*s, "");
            settings.telegramCaFile = Certs->caFile();
        }
        AlertPolicy policy;
        // One planned retry after 1 s. That is why "next try in 1 s" means that the service's wish
        // was not followed, as for a 500 or an unreadable Retry-After.
        policy.setRetryDelaysMs({1000});
        policy.setRepeatMinutes(c.repeatMinutes);
        PushChannels::install(policy, settings);
        QStringList lines;
        QList<AlertOutcome> outcomes;
        QObject::connect(&policy, &AlertPolicy::line, [&](const QString& l) { lines << l; });
        QObject::connect(&policy, &AlertPolicy::outcome,
                         [&](const AlertOutcome& o) { outcomes << o; });
        // The policy needs to know of the outage before alertDue() sends the message about it.
        policy.linkWentDown("10.0.0.1", time.Now);
        policy.alertDue("router gone");
        // The first line is either the retry notice or the failure, so the test never sits through
        // the wait itself.
        ASSERT_TRUE(testfs::waitFor([&] { return !lines.isEmpty(); }, 20000));
        if (c.next) {
            EXPECT_TRUE(lines.first().contains(QLatin1String(c.next)))
                << lines.first().toStdString();
            // A message waiting for its next try is not settled yet, so it has no outcome.
            EXPECT_TRUE(outcomes.isEmpty());
        } else {
            ASSERT_EQ(outcomes.size(), 1) << lines.join('\n').toStdString();
            EXPECT_FALSE(outcomes.first().sent);
            EXPECT_FALSE(lines.join('\n').contains("next try")) << lines.join('\n').toStdString();
        }
    }
    // The global clock points at the local `time`, which is destroyed when this function ends.
    Clock::setCurrent(nullptr);
}

// The sender tag leads a push text as it leads the mail's body; unset, the text is as before.
TEST_F(PushChannelsTest, TheSenderTagLeadsThePushedText) {
    auto s = server();
    // Each tag gets its own policy but the same server. The wait for the outcome keeps the
    // requests in order: 0 with the tag, 1 without.
    for (const char* tag : {"office", ""}) {
        PushSettings settings;
        settings.webhookUrl = url(*s, "/hook");
        settings.webhookCaFile = Certs->caFile();
        AlertPolicy policy;
        // The tag is given as a function. An empty result must leave out the ": " too, which the
        // check on text(1) shows.
        policy.setSenderTag([tag] { return QLatin1String(tag); });
        PushChannels::install(policy, settings);
        QSignalSpy done(&policy, &AlertPolicy::outcome);
        policy.linkWentDown("10.0.0.1", QDateTime::currentDateTime());
        policy.alertDue("router gone");
        ASSERT_TRUE(done.wait(20000));
    }
    ASSERT_TRUE(s->waitForRequests(2));
    const auto text = [&](int i) {
        return QJsonDocument::fromJson(s->requests().at(i).body).object().value("text").toString();
    };
    EXPECT_TRUE(text(0).startsWith("office: Link DOWN to 10.0.0.1: router gone"))
        << text(0).toStdString();
    EXPECT_TRUE(text(1).startsWith("Link DOWN to 10.0.0.1: router gone")) << text(1).toStdString();
}

} // namespace
