// netvigild's status page in a real browser (headless Chromium), before and after a real cut
// of the watched link in network namespaces of the test's own.
#include "DaemonNetns.h"

#include "fixtures/HeadlessChromium.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>

using nvtest::DaemonInNetns;
using nvtest::DaemonProcess;
using nvtest::freePort;
using nvtest::get;

namespace {

// Compares what a browser renders, what the JSON status reports and what the daemon prints, before
// and after the watched link is cut. Both tests follow one path: start the daemon, wait for its UP
// line, load the page and take a screenshot, cut the link, wait for the DOWN line, and look again.
// The printed line tells that the state has changed; the HTTP side may follow a little later, so
// it is polled until it agrees before the browser loads the page. The network, the settings
// directory and the main host's address come from the fixture.
class DaemonStatusPage : public DaemonInNetns {};

// Asks the daemon anew on each call, so it can be used inside a polling condition. A body that is
// not JSON gives an empty object, which such a condition sees as "not yet".
QJsonObject status(quint16 port) {
    return QJsonDocument::fromJson(
               get(QUrl(QStringLiteral("http://127.0.0.1:%1/api/status").arg(port))))
        .object();
}

// With no targets in the answer, at(0) is undefined and the result an empty object, so a caller's
// check of a field fails without a crash.
QJsonObject firstTarget(quint16 port) {
    return status(port)["targets"].toArray().at(0).toObject();
}

TEST_F(DaemonStatusPage, TheBrowserShowsTheTargetUpThenDownAfterACut) {
    ASSERT_FALSE(nvtest::HeadlessChromium::program().isEmpty()) << "chromium is not installed";
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    DaemonProcess daemon(
        {"--dir", dir.path(), QStringLiteral("--metrics=127.0.0.1:%1").arg(port), target});
    // The UP line has to come first: before it the page could still show the target in another
    // state.
    ASSERT_TRUE(daemon.waitForOutput(" Link UP to " + target)) << daemon.Err.toStdString();
    // The history is read as written, once a second: its figures follow the state shortly.
    ASSERT_TRUE(testfs::waitFor([&] { return firstTarget(port)["loss_1h"].isDouble(); }));

    // Screenshots are kept in the build tree for a person to look at.
    const QString shots = QStringLiteral(NV_BINARY_DIR "/test-artifacts");
    QDir().mkpath(shots);
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    // Left open after the last quote, so that each check adds the state and its closing quote: up"
    // or down". The two attributes must stand next to each other in this order for the text to
    // match.
    const QByteArray section = "data-host=\"" + target.toUtf8() + "\" data-state=\"";
    nvtest::HeadlessChromium chromium;
    QString error;

    // The DOM is a single picture of the page at load time, so the state must be settled before
    // this call. With an error set the text would prove nothing, hence the ASSERT.
    QByteArray dom = chromium.dumpDom(url, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(dom.contains(section + "up\"")) << dom.left(3000).constData();
    EXPECT_TRUE(dom.contains("<svg"));
    EXPECT_TRUE(chromium.screenshot(url, shots + "/status-page-up.png", &error))
        << error.toStdString();
    QJsonObject t = firstTarget(port);
    EXPECT_EQ(t["host"].toString(), target);
    EXPECT_EQ(t["state"].toString(), "up");
    EXPECT_TRUE(t["since"].isString());
    // The default of -1 makes a missing or non-numeric figure fail; a default of 0 would pass as
    // "no loss".
    EXPECT_EQ(t["loss_1h"].toDouble(-1), 0.0);

    ASSERT_TRUE(net->cutTargetLink()) << net->lastError().toStdString();
    ASSERT_TRUE(daemon.waitForOutput(" Link DOWN to " + target)) << daemon.Out.toStdString();
    // The page takes its events from the history, which can lag behind the output. The browser
    // loads the page only once, so the plain HTML is polled first until the outage is in it.
    ASSERT_TRUE(testfs::waitFor([&] { return get(QUrl(url)).contains("Link DOWN"); }));
    dom = chromium.dumpDom(url, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(dom.contains(section + "down\"")) << dom.left(3000).constData();
    EXPECT_TRUE(dom.contains("Link DOWN"));
    EXPECT_TRUE(chromium.screenshot(url, shots + "/status-page-down.png", &error))
        << error.toStdString();
    t = firstTarget(port);
    EXPECT_EQ(t["state"].toString(), "down");
    // Here the usual default of 0 is enough, as a missing figure then fails the comparison.
    EXPECT_GT(t["loss_1h"].toDouble(), 0.0);
    // The last reply came before the first failed echo the outage is dated from.
    const QDateTime lastReply =
        QDateTime::fromString(t["last_reply"].toString(), Qt::ISODateWithMs);
    // A string that cannot be parsed gives an invalid date, and comparing that would say nothing
    // about the order of the two times.
    ASSERT_TRUE(lastReply.isValid()) << t["last_reply"].toString().toStdString();
    EXPECT_LE(lastReply, QDateTime::fromString(t["since"].toString(), Qt::ISODateWithMs));

    ::kill(static_cast<pid_t>(daemon.pid()), SIGTERM);
    // The exit code has a meaning only after the process has ended, so finish() comes first; a
    // stop by SIGTERM must count as a normal end with code 0.
    ASSERT_TRUE(daemon.finish());
    EXPECT_EQ(daemon.exitCode(), 0) << daemon.Err.toStdString();
}

// Two targets and a witness: the main host behind the router, the router itself as the extra
// target, and the main host again as the only witness. A cut of the target's link takes the
// main host and the witness away; the router stays up.
TEST_F(DaemonStatusPage, TheBrowserShowsEveryTargetAndTheUplinkBeforeAndAfterACut) {
    ASSERT_FALSE(nvtest::HeadlessChromium::program().isEmpty()) << "chromium is not installed";
    const QString extra = nvtest::NetnsTopology::routerAddress();
    // The settings must be in place before the daemon starts. The main host is not in targets=; it
    // is given on the command line and named here only as the witness.
    testfs::write(
        dir.filePath("Netvigil.conf"),
        QStringLiteral("[monitor]\ntargets=%1\nwitness=%2\n").arg(extra, target).toUtf8());
    QFile::setPermissions(dir.filePath("Netvigil.conf"), QFile::ReadOwner | QFile::WriteOwner);
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    DaemonProcess daemon(
        {"--dir", dir.path(), QStringLiteral("--metrics=127.0.0.1:%1").arg(port), target});
    ASSERT_TRUE(daemon.waitForOutput(" Link UP to " + target)) << daemon.Err.toStdString();
    // Flattens one status answer into a list such as host=up, host=up, uplink=up, with the targets
    // in the order the API gives them and the uplink last. Each call fetches a new answer.
    const auto states = [&] {
        const QJsonObject doc = status(port);
        QStringList out;
        for (const QJsonValue& t : doc["targets"].toArray())
            out << t["host"].toString() + '=' + t["state"].toString();
        out << "uplink=" + doc["uplink"]["state"].toString();
        return out;
    };
    // Comparing the whole list also checks the order, main host first, and that there is no
    // further target. The list in the failure message is fetched again, so it may be newer than
    // the one that failed to match.
    ASSERT_TRUE(testfs::waitFor([&] {
        return states() == QStringList({target + "=up", extra + "=up", "uplink=up"});
    })) << states().join(' ').toStdString()
        << daemon.Out.toStdString();

    const QString shots = QStringLiteral(NV_BINARY_DIR "/test-artifacts");
    QDir().mkpath(shots);
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    // Builds the start of one target's section as the page writes it, with both quotes of the
    // state, so "up" cannot match a longer word.
    const auto section = [](const QString& host, const char* state) {
        return "data-host=\"" + host.toUtf8() + "\" data-state=\"" + state + '"';
    };
    nvtest::HeadlessChromium chromium;
    QString error;
    QByteArray dom = chromium.dumpDom(url, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(dom.contains(section(target, "up"))) << dom.left(3000).constData();
    EXPECT_TRUE(dom.contains(section(extra, "up")));
    // The main host must come first on the page too. indexOf gives -1 for a missing text, which
    // would satisfy this comparison, so the presence of both is checked before it.
    EXPECT_LT(dom.indexOf(section(target, "up")), dom.indexOf(section(extra, "up")));
    EXPECT_TRUE(dom.contains("id=\"uplink\" data-state=\"up\""));
    EXPECT_TRUE(chromium.screenshot(url, shots + "/status-page-targets-up.png", &error))
        << error.toStdString();

    ASSERT_TRUE(net->cutTargetLink()) << net->lastError().toStdString();
    ASSERT_TRUE(daemon.waitForOutput(" Link DOWN to " + target)) << daemon.Out.toStdString();
    // The uplink is judged by its witness and not by the main host's state, so it has a line of
    // its own to wait for, even though both are the same address here.
    ASSERT_TRUE(daemon.waitForOutput("Uplink DOWN (no witness answers)"))
        << daemon.Out.toStdString();
    // The router must still be up: it sits before the cut, so only the main host and the uplink
    // may change.
    ASSERT_TRUE(testfs::waitFor([&] {
        return states() == QStringList({target + "=down", extra + "=up", "uplink=down"});
    })) << states().join(' ').toStdString();
    dom = chromium.dumpDom(url, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(dom.contains(section(target, "down"))) << dom.left(3000).constData();
    EXPECT_TRUE(dom.contains(section(extra, "up")));
    EXPECT_TRUE(dom.contains("id=\"uplink\" data-state=\"down\"><strong>Uplink DOWN (no witness "
                             "answers)</strong>"));
    EXPECT_TRUE(chromium.screenshot(url, shots + "/status-page-uplink-down.png", &error))
        << error.toStdString();
    const QByteArray metrics = get(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)));
    // The newline added to each line ends the value, so that "0" cannot match the beginning of a
    // longer number.
    for (const QString& line : {QStringLiteral("netvigil_link_up{target=\"%1\"} 0").arg(target),
                                QStringLiteral("netvigil_link_up{target=\"%1\"} 1").arg(extra),
                                QStringLiteral("netvigil_uplink_up 0")})
        EXPECT_TRUE(metrics.contains(line.toUtf8() + '\n')) << line.toStdString() << '\n'
                                                            << metrics.constData();

    ::kill(static_cast<pid_t>(daemon.pid()), SIGTERM);
    ASSERT_TRUE(daemon.finish());
    EXPECT_EQ(daemon.exitCode(), 0) << daemon.Err.toStdString();
}

} // namespace
