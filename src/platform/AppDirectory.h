#pragma once

#include <QString>
#include <stdexcept>

class AppDirectoryError : public std::runtime_error {
public:
    explicit AppDirectoryError(const QString& message);
};

// The directory every file of the program is named relative to.
class AppDirectory {
public:
    // The executable's own directory when the user may write there (a portable copy);
    // otherwise $XDG_DATA_HOME/netvigil (default ~/.local/share/netvigil), created when
    // missing. Throws AppDirectoryError when neither can be had.
    static QString choose(const QString& executableDir);

    // Makes dir the current directory; throws AppDirectoryError with the reason.
    static void makeCurrent(const QString& dir);

    static QString perUserDirectory();
};
