// http:// and https:// against Python's http.server on loopback: statuses, redirects, slow and
// endless answers, and certificates from the test authority.

#include "probe/HttpProbe.h"
#include "ProbeTestSupport.h"
#include "fixtures/ProbePeer.h"
#include "fixtures/TestCertificates.h"
#include "probe/HttpResponseHead.h"
#include "probe/ProbeTexts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace probetest;
namespace T = ProbeTexts;

namespace {

// One row: how the server is to behave, what is asked of it, and the verdict expected. serverArgs
// follow the word http on the peer's command line.
struct Case {
    const char* name;
    QStringList serverArgs;
    const char* pathAndQuery;
    int timeoutMs;
    bool replied;
    const char* kind;
    QString error; // %1 host:port, %2 the URL as shown
};

class HttpProbeCases : public ::testing::TestWithParam<Case> {};

TEST_P(HttpProbeCases, JudgedByTheAnswer) {
    const Case& c = GetParam();
    ProbePeer peer(QStringList{QStringLiteral("http")} + c.serverArgs);
    ASSERT_TRUE(peer.start()) << peer.error().toStdString();
    const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(peer.port());
    const QString url = QStringLiteral("http://") + hostPort + QString::fromLatin1(c.pathAndQuery);
    Probes probes;
    // timeoutMs bounds the probe itself; probeOnce waits 20 seconds longer, so an empty result
    // means that the callback never came, not that the probe timed out.
    const auto r = probeOnce(probes, url, c.timeoutMs);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->replied, c.replied) << r->error.toStdString();
    EXPECT_EQ(r->kind.toStdString(), c.kind);
    // The status option is for the probe alone and does not show in its messages: /?status=200-299
    // is shown as just the slash. Without a question mark indexOf gives -1, and left(-1) returns
    // the whole URL.
    const QString shown = url.left(url.indexOf(QLatin1Char('?')));
    QString expected = c.error;
    expected.replace(QStringLiteral("%1"), hostPort).replace(QStringLiteral("%2"), shown);
    EXPECT_EQ(r->error.toStdString(), expected.toStdString());
    if (c.replied) {
        EXPECT_GT(r->roundTripUs, 0);
    }
    EXPECT_TRUE(allClosed(probes));
}

// The Location leads away from the peer, and the rows expect the verdict on the 301 itself.
const QStringList kRedirect{QStringLiteral("--status"), QStringLiteral("301"),
                            QStringLiteral("--location"), QStringLiteral("http://127.0.0.9/")};

// With no status option a 301 passes, as the default range is 100 to 399, but it fails 200-299; a
// 503 passes when it is the status asked for. Hangs and DripsItsHead differ only in the words "no
// whole answer", which tell a started answer from none. In NotHttp the text %1 is passed as its
// own argument, so the placeholder survives for the test to fill in.
INSTANTIATE_TEST_SUITE_P(
    Answers, HttpProbeCases,
    ::testing::Values(Case{"Ok", {}, "/health", kAnswerMs, true, "", ""},
                      Case{"RedirectIsAnAnswer", kRedirect, "/", kAnswerMs, true, "", ""},
                      Case{"RedirectOutsideTheRange", kRedirect, "/?status=200-299", kAnswerMs,
                           false, T::kKindHttp, QStringLiteral("HTTP 301 from %2")},
                      Case{"ServerError",
                           {QStringLiteral("--status"), QStringLiteral("500")},
                           "/health",
                           kAnswerMs,
                           false,
                           T::kKindHttp,
                           QStringLiteral("HTTP 500 from %2")},
                      Case{"ErrorAskedFor",
                           {QStringLiteral("--status"), QStringLiteral("503")},
                           "/?status=503",
                           kAnswerMs,
                           true,
                           "",
                           ""},
                      Case{"Hangs",
                           {QStringLiteral("--hang")},
                           "/",
                           kShortMs,
                           false,
                           T::kKindTimeout,
                           QStringLiteral("no answer from %1 within 500 ms")},
                      Case{"DripsItsHead",
                           {QStringLiteral("--drip")},
                           "/",
                           kShortMs,
                           false,
                           T::kKindTimeout,
                           QStringLiteral("no whole answer from %1 within 500 ms")},
                      Case{"NotHttp",
                           {QStringLiteral("--garbage")},
                           "/",
                           kAnswerMs,
                           false,
                           T::kKindReply,
                           T::HttpGarbled.arg(QStringLiteral("%1"), T::NoStatusLine)}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer whose body never ends still counts as a reply; the probe has to stop reading by itself
// and hang up.
TEST(HttpProbeEndless, ReadsAtMost64KiBThenCloses) {
    ProbePeer peer({QStringLiteral("http"), QStringLiteral("--endless")});
    ASSERT_TRUE(peer.start()) << peer.error().toStdString();
    Probes probes;
    const auto r =
        probeOnce(probes, QStringLiteral("http://127.0.0.1:%1/").arg(peer.port()), kAnswerMs);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->replied) << r->error.toStdString();
    // Waited for before the count is looked at, so that nothing is still being read while the
    // bounds are checked.
    ASSERT_TRUE(allClosed(probes));
    EXPECT_FALSE(peer.waitForLine("CLOSED").isEmpty()); // the server saw us go
    // Head and body have separate limits and both count as bytes read, hence the sum. The lower
    // bound below shows that the body was read up to its limit and not dropped after the head.
    EXPECT_LE(probes.bytesRead(), HttpResponseHead::kMaxHeadBytes + HttpProbe::kMaxBodyBytes);
    EXPECT_GE(probes.bytesRead(), HttpProbe::kMaxBodyBytes);
}

// A refused connection has its own kind, apart from a timeout, and its text names host and port
// without scheme or path.
TEST(HttpProbeRefused, NamesThePeer) {
    ProbePeer peer({QStringLiteral("tcp"), QStringLiteral("refuse")});
    ASSERT_TRUE(peer.start()) << peer.error().toStdString();
    Probes probes;
    const auto r =
        probeOnce(probes, QStringLiteral("http://127.0.0.1:%1/").arg(peer.port()), kAnswerMs);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->replied);
    EXPECT_EQ(r->kind.toStdString(), T::kKindRefused);
    EXPECT_EQ(r->error, T::ConnectionRefused.arg(QStringLiteral("127.0.0.1:%1").arg(peer.port())));
}

struct TlsCase {
    const char* name;
    TestCertificates::Kind certificate;
    bool withCaFile;
    bool replied;
    // Unused when replied is true, since there is no error to compare then.
    const char* reason; // after "TLS with host:port refused: "
};

// The certificates are made once for the whole suite and shared by its rows, each of which starts
// a server of its own with one of them.
class HttpsProbeCases : public ::testing::TestWithParam<TlsCase> {
protected:
    static void SetUpTestSuite() {
        certs = new TestCertificates;
        // A failure is only noted here; each test then asserts made and prints the reason, rather
        // than going on with files that do not exist.
        made = certs->make();
    }
    static void TearDownTestSuite() {
        delete certs;
        certs = nullptr;
    }
    static TestCertificates* certs;
    static bool made;
};
TestCertificates* HttpsProbeCases::certs = nullptr;
bool HttpsProbeCases::made = false;

TEST_P(HttpsProbeCases, CertificatesCheckedAsForPushes) {
    ASSERT_TRUE(made) << certs->error().toStdString();
    const TlsCase& c = GetParam();
    ProbePeer peer(QStringList{QStringLiteral("http")} + certs->serverArgs(c.certificate));
    ASSERT_TRUE(peer.start()) << peer.error().toStdString();
    const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(peer.port());
    QString url = QStringLiteral("https://") + hostPort + QStringLiteral("/");
    Probes probes;
    // Naming the file in the URL is not enough. It has to be loaded into this Probes first, as a
    // probe whose file was never loaded fails with CaNotRead, which the NotRead row further down
    // checks.
    if (c.withCaFile) {
        url += QStringLiteral("?ca_file=") + certs->caFile();
        EXPECT_TRUE(probes.loadCaFiles({certs->caFile()}).isEmpty());
    }
    const auto r = probeOnce(probes, url, kAnswerMs);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->replied, c.replied) << r->error.toStdString();
    if (!c.replied) {
        EXPECT_EQ(r->kind.toStdString(), T::kKindTls);
        EXPECT_EQ(r->error, T::TlsRefused.arg(hostPort, QString::fromUtf8(c.reason)));
    }
    EXPECT_TRUE(allClosed(probes));
}

// The first two rows use the same certificate and differ only in the CA file, so the trust must
// come from that file. The other three do load it, which leaves the date, the host name or the
// missing authority as the cause of refusal.
INSTANTIATE_TEST_SUITE_P(
    Certificates, HttpsProbeCases,
    ::testing::Values(
        TlsCase{"TrustedThroughCaFile", TestCertificates::Good, true, true, ""},
        TlsCase{"UnknownAuthority", TestCertificates::Good, false, false,
                "certificate is signed by an unknown authority"},
        TlsCase{"Expired", TestCertificates::Expired, true, false, "certificate has expired"},
        TlsCase{"OtherHost", TestCertificates::WrongHost, true, false, "host name mismatch"},
        TlsCase{"SelfSigned", TestCertificates::SelfSigned, true, false,
                "certificate is self-signed and not pinned"}),
    [](const auto& info) { return std::string(info.param.name); });

// A ca_file is read once, when the settings are: one that gives no certificate is said then
// with why, and every probe of its targets fails with the same words, never reading it again.
struct CaCase {
    const char* name;
    QByteArray content; // written to the file; "-" for none, "/" for a folder
    QString why;
    // The default lets rows leave it out; only NotRead sets it to false.
    bool loaded = true; // false: never handed to loadCaFiles
};

class HttpsProbeCaFiles : public ::testing::TestWithParam<CaCase> {};

TEST_P(HttpsProbeCaFiles, ProblemSaidAtLoadAndByEveryProbe) {
    const CaCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ca.pem"));
    // A folder under the file's name: the path exists, yet there is no file to read, which must
    // give another reason than a missing one.
    if (c.content == "/") {
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("ca.pem")));
    } else if (c.content != "-") {
        // f closes at the end of this block, so the content is on disk before loadCaFiles reads
        // it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
    }
    Probes probes;
    if (c.loaded) {
        // The same path is given twice and one message is expected: targets that share a file do
        // not repeat its problem.
        EXPECT_EQ(probes.loadCaFiles({path, path}), QStringList{T::CaFileProblem.arg(path, c.why)});
    }
    // Gone or fixed since: the probes keep what was read.
    QFile::remove(path);
    // The URL names port 1, but the expected error is the CA problem and nothing about the
    // connection.
    const QString url = QStringLiteral("https://127.0.0.1:1/?ca_file=") + path;
    // The second round shows that the first probe did not use up or change the remembered problem.
    for (int i = 0; i < 2; ++i) {
        const auto r = probeOnce(probes, url, kAnswerMs);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->replied);
        EXPECT_EQ(r->kind.toStdString(), T::kKindTls);
        EXPECT_EQ(r->error, T::CaFileProblem.arg(path, c.why));
    }
    EXPECT_TRUE(allClosed(probes));
}

// TooLarge is a single byte over the limit, so it checks the edge itself; its message gives the
// limit in KiB. Missing and NotRead both have no file, and differ only in whether loading was
// tried.
INSTANTIATE_TEST_SUITE_P(
    Unusable, HttpsProbeCaFiles,
    ::testing::Values(CaCase{"Missing", "-", T::CaNoSuchFile}, CaCase{"Folder", "/", T::CaNotAFile},
                      CaCase{"NoCertificate", "-----BEGIN NOTHING-----\n", T::CaNoCertificate},
                      CaCase{"TooLarge", QByteArray(CaFiles::kMaxBytes + 1, 'A'),
                             T::CaTooLarge.arg(CaFiles::kMaxBytes / 1024)},
                      CaCase{"NotRead", "-", T::CaNotRead, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
