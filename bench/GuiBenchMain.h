#pragma once

#include <QApplication>
#include <benchmark/benchmark.h>

// Benchmarks of widgets need an application object; they run offscreen.
#define NV_GUI_BENCHMARK_MAIN()                                                                    \
    int main(int argc, char** argv) {                                                              \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                   \
        QApplication app(argc, argv);                                                              \
        ::benchmark::Initialize(&argc, argv);                                                      \
        ::benchmark::RunSpecifiedBenchmarks();                                                     \
        ::benchmark::Shutdown();                                                                   \
        return 0;                                                                                  \
    }
