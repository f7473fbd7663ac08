#pragma once
#include <fstream>
#include <string>
#include <sys/resource.h>

// A figure of this process from /proc/self/status, in kB ("VmRSS", "RssAnon", "VmHWM", ...);
// 0 when the kernel does not report it.
inline long statusKB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return 0;
}

// The peak resident memory of this process so far, in kB, as getrusage reports it.
inline long peakKB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
