#pragma once

#include <QString>
#include <functional>

// The modal message box with an OK button, behind a seam: tests install a presenter that
// records what would be shown instead of blocking.
class MessageBox {
public:
    enum class Icon { None, Information, Warning, Critical };

    struct Shown {
        QString caption;
        QString text;
        Icon icon;
    };
    using Presenter = std::function<void(const Shown&)>;

    // Shows text with the application title ("netvigil") as caption; returns when closed.
    // The nested event loop keeps timers and sockets running meanwhile.
    static void show(const QString& text, Icon icon = Icon::None);

    // nullptr restores the real message box.
    static void setPresenter(Presenter presenter);

    // Set NETVIGIL_MESSAGES_TO_STDERR=1 to have every box printed to standard error as
    // "netvigil message: <caption>: <text>" and return at once (for tests of the real process).
    static constexpr const char* kToStandardErrorVariable = "NETVIGIL_MESSAGES_TO_STDERR";
};
