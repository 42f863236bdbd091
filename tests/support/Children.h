// What launching programs may leave in a process, as the process table shows it: its
// children (running or zombies) and its open descriptors; and the processes running a
// given program, wherever they are.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    char state = '?';         // 'Z' for a zombie
    std::string commandLine;  // its arguments, NUL-separated; empty for a zombie
};

inline std::vector<ProcessEntry> processTable() {
    std::vector<ProcessEntry> table;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = ::readdir(proc)) {
        const std::string dir = std::string("/proc/") + entry->d_name;
        std::ifstream stat(dir + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // pid (comm) state ppid ...
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 4 > line.size()) {
            continue;
        }
        ProcessEntry process;
        process.pid = std::atoi(entry->d_name);
        process.state = line[close + 2];
        process.parent = std::atoi(line.c_str() + close + 4);
        std::ifstream cmdline(dir + "/cmdline");
        std::ostringstream text;
        text << cmdline.rdbuf();
        process.commandLine = text.str();
        table.push_back(std::move(process));
    }
    ::closedir(proc);
    return table;
}

struct Children {
    int all = 0;      // running, or ended and not reaped
    int zombies = 0;  // ended and not reaped
};

inline Children childrenOf(pid_t parent) {
    Children found;
    for (const ProcessEntry& process : processTable()) {
        if (process.parent == parent) {
            ++found.all;
            found.zombies += process.state == 'Z';
        }
    }
    return found;
}

inline Children childrenOfThisProcess() {
    return childrenOf(::getpid());
}

// The live processes whose arguments include `text` (a program's path, say).
inline std::vector<ProcessEntry> processesRunning(const std::string& text) {
    std::vector<ProcessEntry> found;
    for (ProcessEntry& process : processTable()) {
        if (process.state != 'Z' && process.commandLine.find(text) != std::string::npos) {
            found.push_back(std::move(process));
        }
    }
    return found;
}

// For this process itself, the count includes the descriptor that lists them.
inline int descriptorCount(pid_t pid) {
    DIR* fds = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!fds) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = ::readdir(fds)) {
        count += entry->d_name[0] != '.';
    }
    ::closedir(fds);
    return count;
}
