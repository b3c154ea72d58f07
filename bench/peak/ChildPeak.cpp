// SPDX-License-Identifier: Apache-2.0
// brix-bench-peak: runs one program and prints its own peak resident memory.
//
//   brix-bench-peak PROGRAM [ARGUMENTS...]
//
// The program's output goes to /dev/null. Prints "EXIT PEAK_KIB": its exit
// code (-1 when it could not run or did not exit normally) and the
// ru_maxrss wait4 gave for it.
//
// A child's ru_maxrss is the larger of its own peak and the peak of the
// memory it had before exec, which is its parent's: run from the bench, whose
// window rows leave it tens of MiB, brix-cli would be reported at the bench's
// size. From this launcher, which touches little more than the C library,
// the child's peak is its own.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: brix-bench-peak PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[1], &actions, nullptr, argv + 1, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "brix-bench-peak: cannot run %s: %s\n", argv[1], std::strerror(rc));
        std::printf("-1 0\n");
        return 1;
    }
    int status = 0;
    rusage usage{};
    pid_t done;
    do {
        done = wait4(pid, &status, 0, &usage);
    } while (done < 0 && errno == EINTR);
    if (done != pid) {
        std::fprintf(stderr, "brix-bench-peak: waiting for %s failed: %s\n", argv[1], std::strerror(errno));
        std::printf("-1 0\n");
        return 1;
    }
    std::printf("%d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss);
    return 0;
}
