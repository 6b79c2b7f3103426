#pragma once

// A pseudo-terminal made by another process and linked at a path, as another
// program takes a pseudo-terminal number that the console's modem had: the
// child holds its master side until the object goes, and the link goes first,
// as an adapter's device goes with it: a link left behind would lead to the
// terminal number the child freed, which any other process on the machine
// may take the moment it is free.

#include <string>

#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

struct OtherProcessTerminal
{
    pid_t child = -1;
    int go = -1;
    std::string path;
    std::string terminal; // where the child's link leads

    explicit OtherProcessTerminal(const std::string& at) : path(at)
    {
        int ready[2];
        int stay[2];
        if (pipe(ready) != 0 || pipe(stay) != 0)
            return;
        child = fork();
        if (child == 0) {
            ::close(ready[0]);
            ::close(stay[1]);
            char name[128] = {};
            const int master = posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
                ptsname_r(master, name, sizeof name) != 0)
                _exit(1);
            ::unlink(path.c_str());
            if (::symlink(name, path.c_str()) != 0)
                _exit(2);
            const char ok = 'r';
            if (::write(ready[1], &ok, 1) != 1)
                _exit(3);
            char byte = 0;
            while (::read(stay[0], &byte, 1) > 0) {
            }
            _exit(0);
        }
        ::close(ready[1]);
        ::close(stay[0]);
        go = stay[1];
        char byte = 0;
        if (::read(ready[0], &byte, 1) != 1)
            child = -1;
        ::close(ready[0]);
        char target[128] = {};
        if (child > 0 && ::readlink(path.c_str(), target, sizeof target - 1) > 0)
            terminal = target;
    }
    OtherProcessTerminal(const OtherProcessTerminal&) = delete;
    OtherProcessTerminal& operator=(const OtherProcessTerminal&) = delete;
    ~OtherProcessTerminal()
    {
        char target[128] = {};
        if (!terminal.empty() && ::readlink(path.c_str(), target, sizeof target - 1) > 0 &&
            terminal == target)
            ::unlink(path.c_str());
        if (go >= 0)
            ::close(go);
        if (child > 0)
            waitpid(child, nullptr, 0);
    }
};
