#include "app/Form1.h"
#include "platform/ErrorReport.h"
#include "platform/ErrorReportApplication.h"

int main(int argc, char** argv) {
    ErrorReportApplication app(argc, argv);
    TForm1 form;
    // An error in the start-up options is reported; the window still comes up.
    ErrorReport::run([&] { form.FormCreate(&form); });
    if (form.StartFailed)
        return 1;
    form.show();
    return app.exec();
}
