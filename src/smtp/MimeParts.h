#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The fixed pieces of a multipart/mixed message with attached files.
namespace MimeParts {

inline constexpr char kPreambleLine[] = "This is a multipart MIME message.";
inline constexpr char kBoundaryPrefix[] = "= Multipart Boundary ";
inline constexpr char kDefaultAttachmentType[] = "application/octet-stream";
inline constexpr char kContentTypeTag[] = "CONTENT-TYPE:";

// "= Multipart Boundary " + month, day, year of the century, hour and minute of local.
QString boundaryAt(const QDateTime& local);

// Lines that open the body: preamble, first boundary and the text part's headers.
QStringList preamble(const QString& boundary, const QString& contentTypeText,
                     const QString& charSet);

// Header lines of one attached file's part; `name` is what the application chose to show,
// `pathName` the file name part of its path.
QStringList partHeader(const QString& boundary, const QString& contentType, const QString& name,
                       const QString& pathName);

// The empty line and the closing boundary after the last file.
QStringList closing(const QString& boundary);

// What follows the last directory separator.
QString fileNamePart(const QString& path);

// True for a header line that begins with "Content-Type:" in any case.
bool isContentTypeLine(const QString& line);

// The header line that names the multipart type; two physical lines in one.
QString multipartContentType(const QString& boundary);

} // namespace MimeParts
