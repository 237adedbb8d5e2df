#include "app/TestControl.h"

#include "app/Form1.h"
#include "platform/MaskedInputQuery.h"

#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

void TestControl::attachIfEnabled(TForm1* form) {
    if (qEnvironmentVariableIntValue(kVariable) == 1)
        new TestControl(form);
}

TestControl::TestControl(TForm1* form)
    : QObject(form), form_(form),
      notifier_(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this)) {
    connect(notifier_, &QSocketNotifier::activated, this, &TestControl::readInput);
}

void TestControl::readInput() {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        // At end of input the descriptor stays readable, so an enabled notifier would fire without
        // end. A read error stops the reading the same way.
        notifier_->setEnabled(false); // end of input
        return;
    }
    pending_.append(buffer, n);
    qsizetype end;
    // A read may end in mid-line: "clo" waits in pending_ until "se\n" completes it.
    while ((end = pending_.indexOf('\n')) >= 0) {
        commands_.append(pending_.left(end));
        pending_.remove(0, end + 1);
    }
    // Later, from the loop, and one after the other: a close runs a modal prompt, and
    // commands that arrive meanwhile wait until it is over.
    if (!busy_ && !commands_.isEmpty())
        QMetaObject::invokeMethod(this, &TestControl::runPending, Qt::QueuedConnection);
}

void TestControl::runPending() {
    if (busy_)
        return;
    busy_ = true;
    while (!commands_.isEmpty())
        run(commands_.takeFirst());
    busy_ = false;
}

void TestControl::run(const QByteArray& command) {
    // The word only: an answer may be a password.
    const qsizetype space = command.indexOf(' ');
    std::printf("%s%s\n", kAnnounce, (space < 0 ? command : command.left(space)).constData());
    std::fflush(stdout);
    if (command.startsWith("answer "))
        PromptAutomation::queueAnswer(QString::fromUtf8(command.mid(7)));
    else if (command == "answer")
        PromptAutomation::queueAnswer(QString());
    else if (command == "cancel")
        PromptAutomation::queueCancel();
    else if (command == "close")
        form_->close();
}
