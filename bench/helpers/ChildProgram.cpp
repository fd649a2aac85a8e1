/*
 * Measures a benchmark's child process from outside, through the kernel. Starting, waiting and
 * signalling go through ChildProcess, with millisecond limits narrowed to int on the way. Memory,
 * Parts and CpuSeconds each take a fresh reading for Pid() and keep nothing between calls, so two
 * readings are needed to see a change.
 */
#include "bench/helpers/ChildProgram.h"

#include <time.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace benchsupport {

ChildProgram::ChildProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& settings)
    : ChildProcess(program, arguments, testsupport::ChildEnvironment(settings)) {}

bool ChildProgram::WaitForLine(const std::string& line, Millis limit) {
    return ChildProcess::WaitForLine(line, static_cast<int>(limit.count()));
}

int ChildProgram::Terminate(Millis limit) {
    if (!Started()) {
        return -1;
    }
    Signal(SIGTERM);
    return Wait(static_cast<int>(limit.count()));
}

ProcessMemory ChildProgram::Memory() const {
    ProcessMemory memory;
    std::ifstream status("/proc/" + std::to_string(Pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
        std::istringstream in(line);
        std::string key;
        double kib = 0;
        // Lines whose second word is no number, such as the program's name or state, are skipped.
        // "VmRSS: 20480 kB" gives 20480 and so 20 MiB. If the file cannot be opened, the loop
        // never runs and both figures stay 0.
        if (!(in >> key >> kib)) {
            continue;
        }
        if (key == "VmRSS:") {
            memory.residentMiB = kib / 1024;
        } else if (key == "VmHWM:") {
            memory.peakMiB = kib / 1024;
        }
    }
    return memory;
}

ResidentParts ChildProgram::Parts() const {
    ResidentParts parts;
    const std::string proc = "/proc/" + std::to_string(Pid());
    std::error_code error;
    // The error_code overload does not throw. On failure the path is empty, and every mapped file
    // then counts as a library.
    const std::string program = std::filesystem::read_symlink(proc + "/exe", error).string();
    std::ifstream smaps(proc + "/smaps");
    // The mapping each Rss line counts for: its path, empty when anonymous,
    // "[heap]", "[stack]" and the like for the kernel's own.
    std::string mapped;
    for (std::string line; std::getline(smaps, line);) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        // A mapping starts with its address range, while the fields below it start with a name and
        // a colon. The find comes first, so back() is not called on an empty word.
        if (first.find('-') != std::string::npos && first.back() != ':') {
            std::string perms, offset, device, inode;
            in >> perms >> offset >> device >> inode;
            // At the end of an anonymous mapping's line getline fails without touching the string,
            // so without this clear the previous mapping's path would stay.
            mapped.clear();
            std::getline(in >> std::ws, mapped);
            continue;
        }
        double kib = 0;
        if (first != "Rss:" || !(in >> kib)) {
            continue;
        }
        if (mapped.empty() || mapped.front() == '[') {
            parts.anonymousMiB += kib / 1024;
        } else if (mapped == program) {
            parts.programFileMiB += kib / 1024;
        } else {
            parts.librariesMiB += kib / 1024;
        }
    }
    return parts;
}

double ChildProgram::CpuSeconds() const {
    // The process's CPU clock, read from outside: /proc/<pid>/stat counts in
    // clock ticks, too coarse for an idle program over a few seconds.
    clockid_t clock = 0;
    timespec used{};
    // Started() is tested first, so no clock is asked for without a child.
    if (!Started() || clock_getcpuclockid(Pid(), &clock) != 0 || clock_gettime(clock, &used) != 0) {
        return -1;
    }
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

}  // namespace benchsupport
