#pragma once
// A program the benchmarks start as a process of its own, with a few
// settings added to the environment, its standard output read line by line,
// and what the kernel counts for it (resident memory, CPU time) read from
// /proc while it runs.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace benchsupport {

using Millis = std::chrono::milliseconds;

struct ProcessMemory {
    double residentMiB = 0;  // VmRSS
    double peakMiB = 0;      // VmHWM
};

// Where the resident pages lie, from /proc/<pid>/smaps.
struct ResidentParts {
    double programFileMiB = 0;  // the program's own file: its code, constants, data
    double librariesMiB = 0;    // every other file mapped: shared libraries, fonts
    double anonymousMiB = 0;    // the heap, thread arenas, stacks, pixel buffers
};

class ChildProgram : public testsupport::ChildProcess {
public:
    ChildProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& settings);

    bool WaitForLine(const std::string& line, Millis limit);
    // Asks it to end (SIGTERM) and waits; its exit code, or -1 when it did
    // not end by itself within the limit or ended by a signal.
    int Terminate(Millis limit);

    ProcessMemory Memory() const;
    ResidentParts Parts() const;
    // User plus system CPU seconds of all its threads so far; negative when
    // it cannot be read.
    double CpuSeconds() const;
};

}  // namespace benchsupport
