// Runs a piece of code on a fresh thread of a child process under a seccomp
// filter that ends the process at any system call but exit_group: for the
// real-time checks that processing makes no system call. Linux only.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <thread>

namespace test {

struct SystemCallCheck {
    bool available;       // false: seccomp filters cannot be set here
    bool clean;           // the code ran to its end without a system call
    std::string failure;  // what happened otherwise
};

template <class F>
SystemCallCheck runWithoutSystemCalls(F f)
{
#if defined(__x86_64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
    return {false, false, "no seccomp filter written for this architecture"};
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    enum : int { kDone = 0, kNoSeccomp = 2, kThreadReturned = 3 };

    const pid_t child = fork();
    if (child == -1) return {true, false, "fork failed"};
    if (child == 0) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::thread audio([&] {
            if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0)
                syscall(SYS_exit_group, kNoSeccomp);
            f();
            syscall(SYS_exit_group, kDone);
        });
        audio.join();
        _exit(kThreadReturned);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return {true, false, "waitpid failed"};
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoSeccomp) {
#ifdef WIREVOICE_EMULATOR
        // qemu-user runs the program's system calls itself and does not take
        // a filter on them (it answers the call with an error).
        return {false, false, "seccomp filters are not available under qemu-user"};
#else
        return {false, false, "seccomp filters are not available here"};
#endif
    }
    if (WIFSIGNALED(status))
        return {true, false,
                "the processing thread was ended by signal " + std::to_string(WTERMSIG(status)) +
                    (WTERMSIG(status) == SIGSYS ? " (SIGSYS: it made a system call)" : "")};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kDone)
        return {true, false, "the child ended with status " + std::to_string(status)};
    return {true, true, ""};
}

}  // namespace test
