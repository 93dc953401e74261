// Whether something is done without setting aside a lot of memory: run in a
// child process allowed 128 MiB more than it has. (Under the
// address sanitizer the process's own mappings are so large that the cap
// catches nothing; the plain builds are the ones that show it.)
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

namespace lkt {

// The exit status of `job` run in the capped child: 0 when it returned
// true, 3 when false, 4 when it threw (a failed allocation), or the status
// of its end by a signal.
inline int statusWith128MiBMore(const std::function<bool()>& job) {
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        std::ifstream status("/proc/self/status");
        unsigned long long kb = 0;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmData:", 0) == 0) kb = std::stoull(line.substr(7));
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = rlim_t(kb * 1024 + (128ull << 20));
        ::setrlimit(RLIMIT_DATA, &lim);
        int code = 4;
        try {
            code = job() ? 0 : 3;
        } catch (...) {
        }
        ::_exit(code);
    }
    int st = 0;
    if (::waitpid(child, &st, 0) != child) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace lkt
