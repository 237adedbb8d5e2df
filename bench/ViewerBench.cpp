// Opening the log viewer on a 50 MB log (about 700,000 lines), in this process, offscreen: wall
// time from the click to the painted snapshot, and the growth of this process's peak resident
// set (maxrss) over the opens. No peer. A regression: above twice today's time, or a peak
// growth above 1.5 times today's (about 114 MB for the 50 MB file; bench/README.md).
#include "BenchMain.h"

#include "app/Form1.h"
#include "app/TLogView.h"
#include "monitor/MonitorSession.h"
#include <QApplication>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <fstream>
#include <sys/resource.h>

namespace {

long maxRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_OpenViewerOn50MB(benchmark::State& state) {
    const QString saved = QDir::currentPath();
    QTemporaryDir dir;
    {
        std::ofstream out(QFile::encodeName(dir.filePath("Netvigil.log")).toStdString(),
                          std::ios::binary);
        const std::string line =
            "07-03-09 14:05:09 Error! SMS to 359881234567@sms.example.net not send !\r\n";
        for (size_t written = 0; written < 50u * 1000 * 1000; written += line.size())
            out << line;
    }
    TForm1 form;
    form.ExeDir = dir.path();
    form.FormCreate(&form);
    form.show();
    QCoreApplication::processEvents();
    const long rssBefore = maxRssKb();
    for (auto _ : state) {
        form.btn_viewClick(form.btn_view); // shows the snapshot
        QCoreApplication::processEvents(); // and paints it
        state.PauseTiming();
        state.counters["lines"] = form.Memo2->lineCount();
        form.btn_viewClick(form.btn_view); // hides it
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rss_growth_MB"] = static_cast<double>(maxRssKb() - rssBefore) / 1024;
    form.Session->Log().close();
    QDir::setCurrent(saved);
}
BENCHMARK(BM_OpenViewerOn50MB)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

NV_GUI_BENCHMARK_MAIN();
