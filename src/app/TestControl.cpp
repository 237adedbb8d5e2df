#include "app/TestControl.h"

#include "app/Form1.h"
#include "settings/MaskedInputQuery.h"

#include <QSocketNotifier>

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
        notifier_->setEnabled(false); // end of input
        return;
    }
    pending_.append(buffer, n);
    qsizetype end;
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        // Later, from the loop: a close runs a modal prompt, which must not nest in here.
        QMetaObject::invokeMethod(
            this, [this, line] { run(line); }, Qt::QueuedConnection);
    }
}

void TestControl::run(const QByteArray& command) {
    if (command.startsWith("answer "))
        PromptAutomation::queueAnswer(QString::fromUtf8(command.mid(7)));
    else if (command == "answer")
        PromptAutomation::queueAnswer(QString());
    else if (command == "cancel")
        PromptAutomation::queueCancel();
    else if (command == "close")
        form_->close();
}
