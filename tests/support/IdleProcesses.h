#pragma once
// Idle child processes for tests of what holds a process id: one started
// under the id of a process that ended shows the system handing an id on.
#include <linux/sched.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace keltest {

// A child as fork makes one, under the id `pid` of a process that ended;
// -1 with errno when the system refuses to choose the id (EPERM: no right
// to).
inline pid_t ForkUnder(pid_t pid) {
    clone_args args{};
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<uintptr_t>(&pid);
    args.set_tid_size = 1;
    return pid_t(::syscall(SYS_clone3, &args, sizeof args));
}

// Idle children, ended and reaped when this goes (an id 0 or below: none).
struct IdleProcesses {
    std::vector<pid_t> pids;

    IdleProcesses() = default;
    IdleProcesses(const IdleProcesses&) = delete;
    IdleProcesses& operator=(const IdleProcesses&) = delete;
    ~IdleProcesses() {
        for (pid_t& pid : pids) End(pid);
    }

    // A new idle child (-1 when fork fails).
    pid_t Start() { return Keep(::fork()); }
    // A new idle child under the id `pid` (see ForkUnder).
    pid_t StartUnder(pid_t pid) { return Keep(ForkUnder(pid)); }
    // Ends child `pids[index]` and starts an idle child under its id: the id
    // handed on to another process (see StartUnder).
    pid_t HandOn(size_t index) {
        const pid_t pid = pids.at(index);
        End(pids[index]);
        return StartUnder(pid);
    }
    // Why HandOn's `got` is no child under the id though nothing is wrong
    // with the test: no right to choose an id, or another process took the
    // id first; nullptr otherwise.
    static const char* HandOnRefusal(pid_t got) {
        if (got >= 0) return nullptr;
        if (errno == EPERM) return "no right to choose a process id";
        if (errno == EEXIST) return "another process took the id first";
        return nullptr;
    }
    // A new idle child whose main thread has ended alone (its stat shows a
    // zombie) while another of its threads idles; -1 when none could be made.
    pid_t StartWithMainThreadEnded() {
        int started[2];
        if (::pipe(started) != 0) return -1;
        const pid_t child = ::fork();
        if (child == 0) {
            pthread_t thread;
            if (::pthread_create(&thread, nullptr, IdleThread, &started[1]) != 0) ::_exit(1);
            // This thread alone, without unwinding the caller's frames.
            ::syscall(SYS_exit, 0);
        }
        ::close(started[1]);
        char byte = 0;
        const bool threadRuns = child > 0 && ::read(started[0], &byte, 1) == 1;
        ::close(started[0]);
        if (child > 0) pids.push_back(child);
        if (!threadRuns) return -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (StateOf(child) != 'Z') {
            if (std::chrono::steady_clock::now() >= deadline) return -1;
            ::sched_yield();
        }
        return child;
    }
    // Field 3 of the stat file of `pid` ('?' when unread).
    static char StateOf(pid_t pid) {
        const std::string path = "/proc/" + std::to_string(pid) + "/stat";
        std::FILE* file = std::fopen(path.c_str(), "re");
        if (file == nullptr) return '?';
        char text[512] = {};
        const size_t length = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        text[length] = '\0';
        const char* at = std::strrchr(text, ')');
        return at != nullptr && at[1] == ' ' ? at[2] : '?';
    }
    // Ends and reaps child `pid`, which becomes 0.
    static void End(pid_t& pid) {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = 0;
    }

private:
    static void* IdleThread(void* started) {
        const char byte = 1;
        if (::write(*static_cast<int*>(started), &byte, 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    pid_t Keep(pid_t child) {
        if (child == 0) {
            for (;;) ::pause();
        }
        if (child > 0) pids.push_back(child);
        return child;
    }
};

}  // namespace keltest
