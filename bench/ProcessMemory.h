// The proportional memory (PSS) of this process and of the processes below
// it (a web engine's helpers), from /proc: what the web figures report.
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

// This process and every process below it; `own` gets this process's part.
inline long treePss(long& own) {
    const int self = static_cast<int>(getpid());
    std::set<int> tree{self};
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
    own = pssOf(self);
    long total = 0;
    for (int pid : tree) total += pssOf(pid);
    return total;
}

}  // namespace pellam::bench
