// The memory of processes and the processes below them (a web engine's
// helpers), from /proc: the proportional memory (PSS) the web figures
// report, the resident memory the start-up figures report.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace pellam::bench {

// Proportional set size in kB of a process, from its rollup.
inline long pssOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "Pss:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 16, '\n');
    }
    return 0;
}

// A process's PSS in kB by kind of page: anonymous memory (the heap, the
// engine's pictures and tiles), pages of mapped files (the libraries: every
// process on the machine that maps the same file takes its share, so this
// part falls as other programs map them and rises as they end), and shared
// memory.
struct PssParts {
    long anon = 0, file = 0, shmem = 0;
};

inline PssParts pssPartsOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    PssParts parts;
    while (in >> key) {
        if (key == "Pss_Anon:")
            in >> parts.anon;
        else if (key == "Pss_File:")
            in >> parts.file;
        else if (key == "Pss_Shmem:")
            in >> parts.shmem;
        in.ignore(1 << 16, '\n');
    }
    return parts;
}

inline int parentOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    return parent;
}

// `root` and every process below it.
inline std::set<int> processTree(int root) {
    std::set<int> tree{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const int pid = std::stoi(name);
            if (!tree.count(pid) && tree.count(parentOf(pid))) {
                tree.insert(pid);
                grew = true;
            }
        }
    }
    return tree;
}

// The name a process's program gave it (at most 15 characters).
inline std::string commandOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// A figure in kB of a process's status ("VmRSS:", "VmHWM:"); 0 when it is
// gone.
inline long statusFigureOf(int pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == name) {
            in >> value;
            return value;
        }
        in.ignore(1 << 16, '\n');
    }
    return 0;
}

// Resident memory in kB of a process now (VmRSS); 0 when it is gone.
inline long residentOf(int pid) {
    return statusFigureOf(pid, "VmRSS:");
}

// The high-water mark of a process's resident memory in kB (VmHWM).
inline long peakResidentOf(int pid) {
    return statusFigureOf(pid, "VmHWM:");
}

// This process and every process below it; `own` gets this process's part.
inline long treePss(long& own) {
    const int self = static_cast<int>(getpid());
    own = pssOf(self);
    long total = 0;
    for (int pid : processTree(self)) total += pssOf(pid);
    return total;
}

// The parts of treePss's total.
inline PssParts treePssParts() {
    PssParts total;
    for (int pid : processTree(static_cast<int>(getpid()))) {
        const PssParts parts = pssPartsOf(pid);
        total.anon += parts.anon;
        total.file += parts.file;
        total.shmem += parts.shmem;
    }
    return total;
}

}  // namespace pellam::bench
