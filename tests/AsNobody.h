#pragma once

// The superuser may write into any folder and any file, so what the system
// must refuse an ordinary user is tried in a child process that has become
// the unprivileged user, and its outcome comes back through a pipe.

#include <functional>
#include <string>
#include <string_view>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

// The unprivileged user the child becomes.
constexpr uid_t kNobody = 65534;

struct NobodyRun
{
    std::string report;  // what body returned in the child
    std::string trouble; // what kept body from running at all; empty when it ran
};

// Runs body in a child that has dropped to kNobody (its group too, and no
// supplementary groups) once that user can read reach, so that a refusal
// comes from the file or its folder, not from a folder above that the user
// cannot pass.
inline NobodyRun RunAsNobody(const std::string& reach, const std::function<std::string()>& body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {{}, "no pipe"};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return {{}, "no child process"};
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string report;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            report = std::string("T") + "the child could not become the unprivileged user";
        else if (::access(reach.c_str(), R_OK) != 0)
            report = std::string("T") + "the unprivileged user cannot reach " + reach;
        else
            report = "R" + body();
        for (std::string_view rest = report; !rest.empty();) {
            const ssize_t n = ::write(pipeFds[1], rest.data(), rest.size());
            if (n <= 0)
                break;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (report.empty())
        return {{}, "the child reported nothing"};
    if (report[0] == 'T')
        return {{}, report.substr(1)};
    return {report.substr(1), {}};
}
