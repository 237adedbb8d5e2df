#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

class QSocketNotifier;
class TForm1;

// Drives a running program from its standard input, for tests of the real process offscreen
// (there is no window manager to close the window). Active only when NETVIGIL_TEST_CONTROL=1.
// One command a line:
//   answer <text>   the next prompt gets <text> typed and Enter
//   cancel          the next prompt gets Esc
//   close           the window is asked to close, as by its title-bar button
// Each command's word is printed to standard output (kAnnounce, the word, a newline) as it
// begins: the commands before it are done by then.
class TestControl : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kVariable = "NETVIGIL_TEST_CONTROL";
    static constexpr const char* kAnnounce = "test control: ";

    // Creates the control for form when the variable asks for it.
    static void attachIfEnabled(TForm1* form);

private:
    explicit TestControl(TForm1* form);
    void readInput();
    void runPending();
    void run(const QByteArray& command);

    TForm1* form_;
    QSocketNotifier* notifier_;
    QByteArray pending_;
    QList<QByteArray> commands_;
    bool busy_ = false;
};
