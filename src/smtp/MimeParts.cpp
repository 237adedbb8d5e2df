/*
 * Builds the text lines that frame a multipart/mixed mail with attachments. One boundary string
 * has to be passed to all the builders of a message, since a mail reader splits the parts by
 * matching it.
 */
#include "smtp/MimeParts.h"

namespace MimeParts {

namespace {
QString quoted(const QString& s) {
    return QLatin1Char('"') + s + QLatin1Char('"');
}
} // namespace

// 31 December 2026, 23:30 gives "1231262330" after the prefix. A second call may fall into the
// next minute and differ, so keep the result for the whole message.
QString boundaryAt(const QDateTime& local) {
    return QLatin1String(kBoundaryPrefix) + local.toString(QStringLiteral("MMddyyHHmm"));
}

QStringList preamble(const QString& boundary, const QString& contentTypeText,
                     const QString& charSet) {
    return {QString::fromLatin1(kPreambleLine),
            QString(),
            QStringLiteral("--") + boundary,
            QStringLiteral("Content-Type: ") + contentTypeText + QStringLiteral("; charset=") +
                quoted(charSet),
            QStringLiteral("Content-Transfer-Encoding: 7bit"),
            QString()};
}

QStringList partHeader(const QString& boundary, const QString& contentType, const QString& name,
                       const QString& pathName) {
    return {QStringLiteral("--") + boundary,
            QStringLiteral("Content-Type: ") + contentType + QLatin1Char(';'),
            QStringLiteral("\tname=") + quoted(name),
            QStringLiteral("Content-Transfer-Encoding: base64"),
            QStringLiteral("Content-Disposition: attachment;"),
            QStringLiteral("\tfilename=") + quoted(pathName)};
}

QStringList closing(const QString& boundary) {
    return {QString(), QStringLiteral("--") + boundary + QStringLiteral("--")};
}

QString fileNamePart(const QString& path) {
    // Without a slash lastIndexOf gives -1, so mid starts at 0 and the whole path is kept.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isContentTypeLine(const QString& line) {
    return line.startsWith(QLatin1String(kContentTypeTag), Qt::CaseInsensitive);
}

QString multipartContentType(const QString& boundary) {
    // The quotes are needed because a boundary from boundaryAt contains spaces and "="; the tab
    // marks the second line as a continuation of the header.
    return QStringLiteral("Content-Type: multipart/mixed;\r\n\tboundary=") + quoted(boundary);
}

} // namespace MimeParts
