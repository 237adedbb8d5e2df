// Display into the 2001-line event list, in this process, offscreen: wall time per line after
// 0 to 20,000 earlier lines, and this thread's CPU per line over 100,000 lines in blocks of
// 10,000. No peer. A regression: the cost of a line growing with the lines before it (the 20000
// case or a late block above 1.5 times the first), or above twice today's (bench/README.md).
#include "BenchMain.h"

#include "app/Form1.h"
#include <QApplication>

#include <ctime>

namespace {

double cpuMicroseconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

const QString kLine = QStringLiteral("07-03-09 14:05:09 127.0.0.1 OK -> Delay = 1 ms");

// Time per line with the list already holding `range(0)` additions (it never keeps more
// than 2001); every line is painted, as it is in the running program.
void BM_DisplayAfter(benchmark::State& state) {
    TForm1 form;
    form.show();
    for (int64_t i = 0; i < state.range(0); ++i)
        form.Display(kLine);
    for (auto _ : state) {
        form.Display(kLine);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DisplayAfter)->Arg(0)->Arg(1000)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// 100,000 lines in one run, timed in blocks of 10,000: every block should cost the same.
void BM_Display100k(benchmark::State& state) {
    for (auto _ : state) {
        TForm1 form;
        form.show();
        for (int block = 0; block < 10; ++block) {
            // CPU time of this thread: the machine may be busy with other work.
            const double start = cpuMicroseconds();
            for (int i = 0; i < 10000; ++i)
                form.Display(kLine);
            QCoreApplication::processEvents();
            state.counters["cpu_us_per_line_block" + std::to_string(block)] =
                (cpuMicroseconds() - start) / 10000;
        }
    }
}
BENCHMARK(BM_Display100k)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

NV_GUI_BENCHMARK_MAIN();
