// Attached files: the multipart body as it goes over the wire, against a scripted server.
#include "fixtures/ScriptedSmtpServer.h"
#include "platform/Clock.h"
#include "smtp/Base64.h"
#include "smtp/SmtpTestSupport.h"
#include "support/FixedClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using S = ScriptedSmtpServer;

// The digits come from the fixture's clock: 7 March 2026, 14:05 gives 03 07 26 14 05, that is
// month, day, two-digit year, hour and minute. The seconds do not appear. Whoever changes Time
// below must change this string too.
const QString B = "= Multipart Boundary 0307261405";

class SmtpMimeTest : public ::testing::Test {
protected:
    // The clock must stand before a client builds a message, as the boundary is made from the
    // time; otherwise no comparison with B would hold.
    void SetUp() override {
        Clock::setCurrent(&Time);
        ASSERT_TRUE(Dir.isValid());
    }
    // Clock was given the address of a member of this fixture, so it is taken back before the
    // fixture is destroyed.
    void TearDown() override { Clock::setCurrent(nullptr); }

    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = Dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Sends one message with the client as `prepare` leaves it; the lines of the DATA phase
    // (headers, blank line, body) as the server got them, without the final ".".
    QStringList Send(const std::function<void(RecordingClient&)>& prepare) {
        // The entry with the empty command is the greeting sent on connecting; the others answer
        // the commands of one session with one recipient. The "." entry answers the end of the
        // body.
        S server({{{}, "220 scripted\r\n"},
                  {"HELO", "250 hi\r\n"},
                  {"MAIL FROM", "250 ok\r\n"},
                  {"RCPT TO", "250 ok\r\n"},
                  {"DATA", "354 go\r\n"},
                  {".", "250 queued\r\n"},
                  {"QUIT", "221 bye\r\n", S::Close}});
        RecordingClient c(server.port());
        c.SetRcptName({"a@example.net"});
        c.SetHdrTo("a@example.net");
        // Runs after the defaults are set and before the session opens, so whatever it does to the
        // files on disk is already done when the mail is sent.
        prepare(c);
        EXPECT_TRUE(c.Run(&TSmtpClientBase::OpenSession));
        EXPECT_TRUE(c.Run(&TSmtpClientBase::DeliverMail));
        EXPECT_EQ(c.Last(), (Done{smtpDeliverMail, 0})) << c.LastResponse().toStdString();
        // Copied before Quit, so that it belongs to the delivery whatever the next request does to
        // the message.
        LastError = c.ErrorMessage();
        EXPECT_TRUE(c.Run(&TSmtpClientBase::Quit));
        QStringList lines;
        const auto transcript = server.transcript();
        const qsizetype data = transcript.indexOf("DATA");
        // A text line that starts with a dot arrives with the dot doubled, so a lone "." can only
        // be the end of the body.
        for (qsizetype i = data + 1; i < transcript.size() && transcript.at(i) != "."; ++i)
            lines << QString::fromLatin1(transcript.at(i));
        return lines;
    }

    // Only the first empty line splits headers from body; later ones belong to the parts. {"A: 1",
    // "", "x", "", "y"} gives {"x", "", "y"} here and {"A: 1"} in Header().
    static QStringList Body(const QStringList& data) { return data.mid(data.indexOf("") + 1); }
    static QStringList Header(const QStringList& data) { return data.mid(0, data.indexOf("")); }

    // The Base64 lines of the part whose name line is `name`.
    static QStringList PartLines(const QStringList& body, const QString& name) {
        const qsizetype at = body.indexOf("\tname=\"" + name + "\"");
        if (at < 0)
            return {};
        const qsizetype start = body.indexOf("", at) + 1;
        qsizetype end = start;
        while (end < body.size() && !body.at(end).isEmpty())
            ++end;
        // An empty file's part has one empty line of its own before the next part's blank.
        if (end == start)
            return {QString()};
        return body.mid(start, end - start);
    }

    FixedClock Time{QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9))};
    QTemporaryDir Dir;
    QString LastError;
};

QList<int> Lengths(const QStringList& lines) {
    QList<int> out;
    for (const auto& l : lines)
        out << int(l.size());
    return out;
}

TEST_F(SmtpMimeTest, BodyHasTheMultipartShape) {
    const QString path = Write("data.bin", "0123456789");
    const QStringList data = Send([&](RecordingClient& c) {
        c.SetMailMessage({"hello", ".dot"});
        c.SetEmailFiles({path});
    });
    const QStringList header = Header(data);
    EXPECT_TRUE(header.contains("Content-Type: multipart/mixed;"));
    EXPECT_TRUE(header.contains("\tboundary=\"" + B + "\""));
    EXPECT_FALSE(header.contains("Content-Type: text/plain; charset=\"iso-8859-1\""));
    // The line ".dot" goes out as "..dot", so the server cannot take it for the end. The file's
    // ten bytes are three groups of three and one byte over: 16 characters, the last two of them
    // padding.
    EXPECT_EQ(Body(data), (QStringList{
                              "This is a multipart MIME message.",
                              "",
                              "--" + B,
                              "Content-Type: text/plain; charset=\"iso-8859-1\"",
                              "Content-Transfer-Encoding: 7bit",
                              "",
                              "hello",
                              "..dot",
                              "",
                              "--" + B,
                              "Content-Type: application/octet-stream;",
                              "\tname=\"data.bin\"",
                              "Content-Transfer-Encoding: base64",
                              "Content-Disposition: attachment;",
                              "\tfilename=\"data.bin\"",
                              "",
                              "MDEyMzQ1Njc4OQ==",
                              "",
                              "--" + B + "--",
                          }));
}

TEST_F(SmtpMimeTest, FilesAreSentInLinesOfFortyFiveBytes) {
    struct Case {
        int size;
        QList<int> lengths;
    };
    // 45 bytes are 15 groups of three, so 60 characters without padding. 46 leaves one byte for a
    // second line of 4 characters, and 135 fills three lines with no empty one after them. Size 0
    // still gives one line, of length 0.
    const Case cases[] = {{0, {0}}, {1, {4}}, {45, {60}}, {46, {60, 4}}, {135, {60, 60, 60}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.size);
        QByteArray bytes;
        // 31 is odd, so no byte value comes twice within 256 bytes; a lost, repeated or swapped
        // chunk would show in the comparison.
        for (int i = 0; i < k.size; ++i)
            bytes.append(char(i * 31 + 7));
        const QString name = QString("f%1.bin").arg(k.size);
        const QString path = Write(name, bytes);
        const QStringList data = Send([&](RecordingClient& c) { c.SetEmailFiles({path}); });
        const QStringList lines = PartLines(Body(data), name);
        EXPECT_EQ(Lengths(lines), k.lengths);
        EXPECT_EQ(Base64Decode(lines.join("").toLatin1()), bytes);
        if (k.size == 46) {
            EXPECT_TRUE(lines.last().endsWith("=="));
        }
        EXPECT_EQ(Body(data).last(), "--" + B + "--");
    }
}

TEST_F(SmtpMimeTest, TwoFilesFollowInOrderWithOneClosingBoundary) {
    const QString a = Write("a.txt", "first"), b = Write("b.txt", "second");
    const QStringList body = Body(Send([&](RecordingClient& c) {
        c.SetMailMessage({"text"});
        c.SetEmailFiles({a, b});
    }));
    const qsizetype partA = body.indexOf("\tname=\"a.txt\"");
    const qsizetype partB = body.indexOf("\tname=\"b.txt\"");
    ASSERT_GT(partA, 0);
    EXPECT_GT(partB, partA);
    // The boundary and the content type stand before the name line, hence two back for the
    // boundary and three for the blank line that ends the first file's part.
    EXPECT_EQ(body.at(partB - 2), "--" + B);
    EXPECT_EQ(body.at(partB - 3), "");
    EXPECT_EQ(body.count("--" + B + "--"), 1);
    EXPECT_EQ(body.last(), "--" + B + "--");
    EXPECT_EQ(body.count("--" + B), 3); // the text part and the two files
}

TEST_F(SmtpMimeTest, EventsRenameRetypeAndAddHeaderLines) {
    const QString path = Write("orig.bin", "x");
    const QStringList body = Body(Send([&](RecordingClient& c) {
        c.SetEmailFiles({path});
        c.OnAttachContentType = [](TSmtpClientBase*, int n, QString& name, QString& type) {
            EXPECT_EQ(n, 0);
            name = "report.txt";
            type = "text/plain";
        };
        // Gets the name as the handler above left it, so the added line reads "X-Part: 0
        // report.txt".
        c.OnAttachHeader = [](TSmtpClientBase*, int n, const QString& name, QStringList& lines) {
            lines << QString("X-Part: %1 %2").arg(n).arg(name);
        };
    }));
    EXPECT_TRUE(body.contains("Content-Type: text/plain;"));
    EXPECT_TRUE(body.contains("\tname=\"report.txt\""));
    // Only the name line follows the new name; the filename line keeps that of the file on disk.
    EXPECT_TRUE(body.contains("\tfilename=\"orig.bin\""));
    const qsizetype added = body.indexOf("X-Part: 0 report.txt");
    ASSERT_GT(added, 0);
    EXPECT_EQ(body.at(added - 1), "\tfilename=\"orig.bin\"");
    EXPECT_EQ(body.at(added + 1), "");
}

TEST_F(SmtpMimeTest, NoTextLineGoesStraightToTheFirstPart) {
    const QString path = Write("only.bin", "abc");
    const QStringList body = Body(Send([&](RecordingClient& c) { c.SetEmailFiles({path}); }));
    ASSERT_GE(body.size(), 8);
    EXPECT_EQ(body.at(4), "Content-Transfer-Encoding: 7bit");
    EXPECT_EQ(body.at(5), "");
    // The text part is still sent, with headers but no lines: entry 5 ends its headers and entry 6
    // is the blank line before the next boundary.
    EXPECT_EQ(body.at(6), "");
    EXPECT_EQ(body.at(7), "--" + B);
}

TEST_F(SmtpMimeTest, AnyCaseContentTypeHeaderIsReplacedWhenFilesAreAttached) {
    const QString path = Write("a.bin", "a");
    const QStringList header = Header(Send([&](RecordingClient& c) {
        c.SetEmailFiles({path});
        c.OnProcessHeader = [](TSmtpClientBase*, QStringList& lines) {
            lines << "content-type: text/x-own";
        };
    }));
    EXPECT_FALSE(header.contains("content-type: text/x-own"));
    // Two, because the handler's line is turned into a multipart one as well, next to the one the
    // client writes for the message itself.
    EXPECT_EQ(header.count("Content-Type: multipart/mixed;"), 2);
}

TEST_F(SmtpMimeTest, WithoutFilesTheTextGoesAsItIs) {
    const QStringList data = Send([&](RecordingClient& c) {
        c.SetMailMessage({"plain"});
        // Blank names count as no file, so the message does not become a multipart one.
        c.SetEmailFiles({"  ", ""});
    });
    EXPECT_TRUE(Header(data).contains("Content-Type: text/plain; charset=\"iso-8859-1\""));
    EXPECT_EQ(Body(data), QStringList{"plain"});
}

TEST_F(SmtpMimeTest, EmailFilesAreTrimmedAndCheckedWhenAssigned) {
    const QString a = Write("a.bin", "a"), b = Write("b.bin", "b");
    TSmtpClient c;
    c.SetEmailFiles({"  " + a + "  ", "   ", b});
    EXPECT_EQ(c.EmailFiles(), (QStringList{a, b}));
    const QString missing = Dir.filePath("missing.bin");
    try {
        // Names are taken in order: a is accepted, the missing one throws, and b is never reached.
        c.SetEmailFiles({a, "  " + missing + " ", b});
        FAIL() << "no exception";
    } catch (const SmtpException& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "File not found '" + missing + "'");
    }
    EXPECT_EQ(c.EmailFiles(), QStringList{a});                  // the entries before it stay
    EXPECT_THROW(c.SetEmailFiles({Dir.path()}), SmtpException); // a directory is no file
    c.SetEmailFiles({});
    EXPECT_TRUE(c.EmailFiles().isEmpty());
}

TEST_F(SmtpMimeTest, FileGoneWhileSendingEndsTheBodyWithTheDot) {
    const QString a = Write("a.bin", "a"), gone = Write("gone.bin", "g");
    const QStringList body = Body(Send([&](RecordingClient& c) {
        c.SetEmailFiles({a, gone});
        // Removed after SetEmailFiles() found it there, so the failure comes only while the body
        // is sent.
        QFile::remove(gone);
    }));
    EXPECT_TRUE(body.contains("\tname=\"a.bin\""));
    EXPECT_FALSE(body.contains("\tname=\"gone.bin\""));
    // The body breaks off after the first file's part. Send() has still seen the delivery complete
    // with code 0; the error text below names the file.
    EXPECT_NE(body.last(), "--" + B + "--");
    EXPECT_TRUE(LastError.contains("gone.bin")) << LastError.toStdString();
}

} // namespace
