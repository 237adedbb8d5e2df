/*
 * Checks that AttachmentFile hands out a file as Base64 lines and clears the more flag with the
 * last one, by comparing line lengths and decoded bytes.
 */
#include "smtp/AttachmentFile.h"

#include "smtp/Base64.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The values 3, 10, 17 and so on repeat only after 256 bytes, so a lost or swapped block changes
// the content.
QByteArray bytesOf(int size) {
    QByteArray b;
    for (int i = 0; i < size; ++i)
        b.append(static_cast<char>(i * 7 + 3));
    return b;
}

TEST(AttachmentFileTest, HandsOutLinesOfFortyFiveBytes) {
    struct Case {
        int size;
        QList<int> lineLengths;
    };
    // For 46 bytes, 45 fill 60 characters and the last is padded to 4. An empty file still gives
    // one empty line, but 90 bytes give no empty third one.
    const Case cases[] = {
        {0, {0}}, {1, {4}}, {45, {60}}, {46, {60, 4}}, {90, {60, 60}}, {100, {60, 60, 16}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::number(c.size));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray content = bytesOf(c.size);
        f.write(content);
        f.close();

        AttachmentFile file;
        file.open(path);
        QList<int> lengths;
        QByteArray decoded;
        bool more = true;
        // The limit ends the loop if more never turns false.
        while (more && lengths.size() < 10) {
            const QByteArray line = file.readEncodedLine(more);
            lengths.append(line.size());
            decoded += Base64Decode(line);
        }
        file.close();
        EXPECT_EQ(lengths, c.lineLengths) << c.size;
        EXPECT_EQ(decoded, content) << c.size;
    }
}

TEST(AttachmentFileTest, AMissingFileRaisesAnIoError) {
    AttachmentFile file;
    EXPECT_THROW(file.open(QStringLiteral("/nonexistent/netvigil-attachment")), AttachmentError);
    bool more = true;
    EXPECT_THROW(file.readEncodedLine(more), AttachmentError);
}

} // namespace
