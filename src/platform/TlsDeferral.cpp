/*
 * Empties Qt's library paths and mutes one category's warnings while a callback runs, then undoes
 * both. The earlier filter sits in one file-wide pointer, so calls must not nest or overlap.
 */
#include "platform/TlsDeferral.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>

#include <cstring>

namespace {

constexpr char kTlsCategory[] = "qt.network.ssl";

QLoggingCategory::CategoryFilter PreviousFilter = nullptr;

// The missing backend is what we want here; Qt would warn about it.
void QuietTls(QLoggingCategory* category) {
    if (PreviousFilter)
        PreviousFilter(category);
    if (std::strcmp(category->categoryName(), kTlsCategory) == 0)
        category->setEnabled(QtWarningMsg, false);
}

} // namespace

void WithoutTlsBackends(const std::function<void()>& action) {
    const QStringList paths = QCoreApplication::libraryPaths();
    PreviousFilter = QLoggingCategory::installFilter(&QuietTls);
    QCoreApplication::setLibraryPaths({});
    // Undone in a destructor so that it also happens when action throws. The pointer is cleared
    // last because QuietTls reads it while installed.
    struct Restore {
        const QStringList& paths;
        ~Restore() {
            QCoreApplication::setLibraryPaths(paths);
            QLoggingCategory::installFilter(PreviousFilter);
            PreviousFilter = nullptr;
        }
    } restore{paths};
    action();
}
