// bench_launch: starts one program for a benchmark and reports the kernel's accounting of it.
//   bench_launch REPORT_FD PROGRAM [ARGS...]
// A child's peak resident set (maxrss) is never below the size of the process it was forked
// from, since the kernel keeps the pre-exec copy's high-water mark: a benchmark that forks a
// measured program from itself reports its own size. This launcher is small and statically
// linked, so what it hands down is its own 700 kB, below any program measured here.
// On REPORT_FD (closed in the program) it writes "pid P" once the program is started, then
// "status S user_us U sys_us Y maxrss_kb M" when it has ended (S as wait4 gives it). The
// program inherits standard input, output and error. Exit status 0 when a report was written.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A report line in one write, so a reader never sees half of one.
bool report(int fd, const char* line, int size) {
    return size > 0 && ::write(fd, line, std::size_t(size)) == size;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_launch REPORT_FD PROGRAM [ARGS...]\n");
        return 2;
    }
    char* end = nullptr;
    const long fd = std::strtol(argv[1], &end, 10);
    if (*end != '\0' || fd < 3 || fd > 1023 || ::fcntl(int(fd), F_SETFD, FD_CLOEXEC) != 0) {
        std::fprintf(stderr, "bench_launch: %s is no open descriptor above 2\n", argv[1]);
        return 2;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::fprintf(stderr, "bench_launch: fork: %s\n", std::strerror(errno));
        return 1;
    }
    if (pid == 0) {
        ::execvp(argv[2], argv + 2);
        ::_exit(127);
    }
    char line[160];
    report(int(fd), line, std::snprintf(line, sizeof line, "pid %d\n", int(pid)));
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            return 1;
    }
    const long long userUs = usage.ru_utime.tv_sec * 1000000LL + usage.ru_utime.tv_usec;
    const long long sysUs = usage.ru_stime.tv_sec * 1000000LL + usage.ru_stime.tv_usec;
    return report(int(fd), line,
                  std::snprintf(line, sizeof line,
                                "status %d user_us %lld sys_us %lld maxrss_kb %ld\n", status,
                                userUs, sysUs, usage.ru_maxrss))
               ? 0
               : 1;
}
