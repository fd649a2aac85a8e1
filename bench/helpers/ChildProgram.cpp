#include "bench/helpers/ChildProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

extern char** environ;

namespace benchsupport {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> Environment(const std::map<std::string, std::string>& settings) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        // The bench's own VELOTAK_ settings are not the child's.
        if (eq != std::string::npos && entry.rfind("VELOTAK_", 0) != 0) {
            all[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    for (const auto& [key, value] : settings) {
        all[key] = value;
    }
    std::vector<std::string> env;
    for (const auto& [key, value] : all) {
        env.push_back(key + "=" + value);
    }
    return env;
}

int MillisLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<Millis>(end - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

}  // namespace

ChildProgram::ChildProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& settings) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<std::string> env = Environment(settings);
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    m_pid = fork();
    if (m_pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        std::vector<char*> envp;
        for (std::string& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    if (m_pid < 0) {
        close(out[0]);
        return;
    }
    m_out = out[0];
}

ChildProgram::~ChildProgram() {
    if (m_pid > 0 && !m_reaped) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) {
        close(m_out);
    }
}

bool ChildProgram::WaitForLine(const std::string& line, Millis limit) {
    const auto end = Clock::now() + limit;
    for (size_t seen = 0;;) {
        for (; seen < m_lines.size(); ++seen) {
            if (m_lines[seen] == line) {
                return true;
            }
        }
        const int left = MillisLeft(end);
        if (left <= 0 || !ReadMore(left)) {
            return false;
        }
    }
}

int ChildProgram::Terminate(Millis limit) {
    if (m_pid <= 0 || m_reaped) {
        return -1;
    }
    kill(m_pid, SIGTERM);
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_reaped = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // Keeps its output flowing so that a full pipe cannot hold it up.
        ReadMore(10);
    }
    return -1;
}

ProcessMemory ChildProgram::Memory() const {
    ProcessMemory memory;
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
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
    if (m_pid <= 0 || clock_getcpuclockid(m_pid, &clock) != 0 || clock_gettime(clock, &used) != 0) {
        return -1;
    }
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

bool ChildProgram::ReadMore(int timeoutMs) {
    if (m_out < 0) {
        return false;
    }
    pollfd one{m_out, POLLIN, 0};
    if (poll(&one, 1, timeoutMs) != 1) {
        return false;
    }
    char buffer[512];
    const ssize_t got = read(m_out, buffer, sizeof(buffer));
    if (got <= 0) {
        return false;
    }
    m_pending.append(buffer, static_cast<size_t>(got));
    for (auto nl = m_pending.find('\n'); nl != std::string::npos; nl = m_pending.find('\n')) {
        m_lines.push_back(m_pending.substr(0, nl));
        m_pending.erase(0, nl + 1);
    }
    return true;
}

}  // namespace benchsupport
