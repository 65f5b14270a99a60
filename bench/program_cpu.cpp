// SPDX-License-Identifier: GPL-3.0-or-later
// The real program as a user starts it, measured from outside, with no probe of ours in it:
// the idle case (no board, its default 10 ms sweep) next to the floor of bench/floor.cpp.
//
//   program_cpu --seconds=S [--warmup=S] [--xserver-pid=PID] [--case=LABEL] [--round=N]
//               -- PROGRAM [ARGS...]
//
// Starts PROGRAM, waits the warm-up, then takes over S seconds the process's CPU time (its
// CPU-time clock: every thread, also those that end meanwhile) and each thread's (schedstat),
// then ends it with SIGTERM, as a desktop session does, and waits for it.
//
// Prints: program case=... name=... platform=... seconds=... cpu_pct=... and its parts: the
// GUI (main) thread, the program's other threads, and threads that ended during the span
// (cpu_gui_pct + cpu_threads_pct + cpu_ended_pct = cpu_pct); wake-ups per second (the times
// its threads went to sleep of their own accord); threads=N (at the end), exit=
// the program's exit status (or 128 + the signal that ended it); with --xserver-pid, the X
// server's CPU over the same span.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"

namespace {

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// What the threads alive at the end took since `before`: the GUI (main) thread apart from the
// others. A thread that started meanwhile counts from nothing.
struct ThreadsSpan {
    std::int64_t guiNs = 0, othersNs = 0, sleeps = 0;
    std::size_t threads = 0;
};
ThreadsSpan Since(int pid, const std::vector<bench::ThreadCpu>& before,
                  const std::vector<bench::ThreadCpu>& after) {
    ThreadsSpan span;
    span.threads = after.size();
    for (const bench::ThreadCpu& thread : after) {
        bench::ThreadCpu start;
        for (const bench::ThreadCpu& earlier : before) {
            if (earlier.tid == thread.tid) start = earlier;
        }
        (thread.tid == pid ? span.guiNs : span.othersNs) += thread.cpuNs - start.cpuNs;
        span.sleeps += thread.sleeps - start.sleeps;
    }
    return span;
}

// Waits up to `seconds` for the child; its exit status, 128 + signal, or -1 if still running.
int WaitFor(pid_t child, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (done < 0 || std::chrono::steady_clock::now() > end) return -1;
        Sleep(0.01);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int separator = 1;
    while (separator < argc && std::strcmp(argv[separator], "--") != 0) ++separator;
    if (separator + 1 >= argc) {
        std::fprintf(stderr,
                     "usage: program_cpu [--seconds=S] [--warmup=S] ... -- PROGRAM [ARGS]\n");
        return 2;
    }
    const bench::Options options(separator, argv);
    const double seconds = options.Number("seconds", 10);
    const double warmup = options.Number("warmup", 2);
    const int xserver = static_cast<int>(options.Number("xserver-pid", 0));

    const pid_t child = fork();
    if (child < 0) {
        std::perror("program_cpu: fork");
        return 1;
    }
    if (child == 0) {
        execvp(argv[separator + 1], argv + separator + 1);
        std::fprintf(stderr, "program_cpu: cannot start %s: %s\n", argv[separator + 1],
                     std::strerror(errno));
        _exit(127);
    }
    Sleep(warmup);
    if (WaitFor(child, 0) >= 0) {
        std::fprintf(stderr, "program_cpu: %s ended during the warm-up\n", argv[separator + 1]);
        return 1;
    }

    const std::int64_t x0 = xserver > 0 ? bench::OtherProcessCpuNs(xserver) : 0;
    const std::int64_t wall0 = bench::NowNs(), process0 = bench::OtherProcessCpuNs(child);
    const std::vector<bench::ThreadCpu> threads0 = bench::ThreadsCpu(child);
    Sleep(seconds);
    // The threads' times first at the end, the process's first at the start: reading the
    // threads' files takes a while, in which the program may run a frame, and the process's
    // span must hold both readings of the threads (read the other way round at the end, the
    // threads ran ahead of the process by up to 0.3 ms and the ended part came out below 0).
    const std::vector<bench::ThreadCpu> threads1 = bench::ThreadsCpu(child);
    const std::int64_t wall1 = bench::NowNs(), process1 = bench::OtherProcessCpuNs(child);
    const std::int64_t x1 = xserver > 0 ? bench::OtherProcessCpuNs(xserver) : 0;
    if (process0 < 0 || process1 < 0) {
        std::fprintf(stderr, "program_cpu: cannot read the CPU time of process %d\n", child);
        kill(child, SIGKILL);
        WaitFor(child, 5);
        return 1;
    }

    const ThreadsSpan threads = Since(child, threads0, threads1);
    kill(child, SIGTERM);
    int status = WaitFor(child, 10);
    if (status < 0) {
        kill(child, SIGKILL);
        status = WaitFor(child, 5);
    }

    const double wall = wall1 - wall0;
    const std::int64_t process = process1 - process0;
    std::string name = argv[separator + 1];
    name = name.substr(name.rfind('/') + 1);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    bench::Record record("program");
    const std::string label = options.Text("case", "");
    if (!label.empty()) record.Add("case", label);
    record.Add("name", name)
        .Add("round", static_cast<std::int64_t>(options.Number("round", 0)))
        .Add("platform", std::string(platform && *platform ? platform : "default"))
        .Add("seconds", wall / 1e9)
        .Add("cpu_pct", 100 * process / wall)
        .Add("cpu_gui_pct", 100 * threads.guiNs / wall)
        .Add("cpu_threads_pct", 100 * threads.othersNs / wall)
        .Add("cpu_ended_pct", 100 * (process - threads.guiNs - threads.othersNs) / wall)
        .Add("wakeups_per_s", threads.sleeps / (wall / 1e9))
        .Add("threads", static_cast<std::int64_t>(threads.threads))
        .Add("exit", std::int64_t{status});
    if (xserver > 0) record.Add("xserver_cpu_pct", 100 * (x1 - x0) / wall);
    record.Print();
    return status == 0 ? 0 : 1;
}
