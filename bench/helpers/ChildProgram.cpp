#include "bench/helpers/ChildProgram.h"

#include <time.h>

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

double ChildProgram::CpuSeconds() const {
    // The process's CPU clock, read from outside: /proc/<pid>/stat counts in
    // clock ticks, too coarse for an idle program over a few seconds.
    clockid_t clock = 0;
    timespec used{};
    if (!Started() || clock_getcpuclockid(Pid(), &clock) != 0 || clock_gettime(clock, &used) != 0) {
        return -1;
    }
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

}  // namespace benchsupport
