#include "app/Form1.h"
#include "platform/ErrorReport.h"
#include "platform/ErrorReportApplication.h"
#include "platform/HostLookup.h"

#include <memory>

int main(int argc, char** argv) {
    ErrorReportApplication app(argc, argv);
    std::unique_ptr<TForm1> form;
    // A component that cannot be made (no ICMP permission, say) is shown with its reason and
    // ends the program before any file is opened.
    if (!ErrorReport::run([&] { form = std::make_unique<TForm1>(); }))
        return 1;
    // An error in the start-up options is reported; the window still comes up.
    ErrorReport::run([&] { form->FormCreate(form.get()); });
    if (form->StartFailed)
        return 1;
    form->show();
    const int code = app.exec();
    form.reset();
    // The stop line and the save are done. A host lookup that its resolver leaves unanswered
    // would hold the exit for minutes while Qt waits for its resolver threads: leave without
    // that wait.
    HostLookup::exitWithoutWaiting(code);
    return code;
}
