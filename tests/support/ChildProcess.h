// A program run as a process of its own for the whole-program tests and the
// benchmarks alike: its environment, its standard output read line by line,
// its end. Header-only and free of GoogleTest, so that the benchmarks, built
// without the suites, share it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// This process's environment without its own VELOTAK_ settings (they are the
// caller's, not the child's), with settings laid over it.
inline std::vector<std::string> ChildEnvironment(
    const std::map<std::string, std::string>& settings) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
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

class ChildProcess {
public:
    // With errorsToo its standard error joins the lines read.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 std::vector<std::string> env, bool errorsToo = false) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<std::string> args = {program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            if (errorsToo) {
                dup2(out[1], STDERR_FILENO);
            }
            std::vector<char*> envp = Pointers(env);
            std::vector<char*> argv = Pointers(args);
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
    ~ChildProcess() {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) {
            close(m_out);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // Waits for a line of output that equals line; false after the limit or
    // at the end of the output.
    bool WaitForLine(const std::string& line, int limitMs = 30000) {
        const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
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

    // The exit code, or -1 when it did not end within the limit or ended
    // by a signal.
    int Wait(int limitMs = 30000) {
        if (m_pid <= 0 || m_reaped) {
            return -1;
        }
        const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
        while (Clock::now() < end) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                while (ReadMore(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // Keeps its output flowing so that a full pipe cannot hold it up.
            if (!ReadMore(10)) {
                usleep(10 * 1000);
            }
        }
        return -1;
    }

    void Signal(int number) {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, number);
        }
    }
    const std::vector<std::string>& Lines() const { return m_lines; }

private:
    using Clock = std::chrono::steady_clock;

    static std::vector<char*> Pointers(std::vector<std::string>& strings) {
        std::vector<char*> pointers;
        for (std::string& s : strings) {
            pointers.push_back(s.data());
        }
        pointers.push_back(nullptr);
        return pointers;
    }

    static int MillisLeft(Clock::time_point end) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        return static_cast<int>(std::max<long long>(left, 0));
    }

    bool ReadMore(int timeoutMs) {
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

    pid_t m_pid = -1;
    int m_out = -1;
    bool m_reaped = false;
    std::string m_pending;
    std::vector<std::string> m_lines;
};

}  // namespace testsupport
