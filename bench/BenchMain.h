#pragma once

#include <QCoreApplication>
#include <benchmark/benchmark.h>

// Benchmarks of sockets and timers need an event loop's application object.
#define NV_CORE_BENCHMARK_MAIN()                                                                   \
    int main(int argc, char** argv) {                                                              \
        QCoreApplication app(argc, argv);                                                          \
        ::benchmark::Initialize(&argc, argv);                                                      \
        ::benchmark::RunSpecifiedBenchmarks();                                                     \
        ::benchmark::Shutdown();                                                                   \
        return 0;                                                                                  \
    }

// Benchmarks of widgets need an application object; they run offscreen (include
// <QApplication> before using this).
#define NV_GUI_BENCHMARK_MAIN()                                                                    \
    int main(int argc, char** argv) {                                                              \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                   \
        QApplication app(argc, argv);                                                              \
        ::benchmark::Initialize(&argc, argv);                                                      \
        ::benchmark::RunSpecifiedBenchmarks();                                                     \
        ::benchmark::Shutdown();                                                                   \
        return 0;                                                                                  \
    }
