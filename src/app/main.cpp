#include "app/Form1.h"
#include "platform/ErrorReport.h"
#include "platform/ErrorReportApplication.h"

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
    return app.exec();
}
