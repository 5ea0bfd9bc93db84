#pragma once
// Child processes of the timing programs: the terminal simulator on a free
// loopback port, and runs of a program with its standard output read back.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace brinmoor::bench {

// Starts args (args[0] a path) with its standard output on a pipe; returns the
// pid and the reading end.
std::pair<pid_t, int> spawn(const std::vector<std::string>& args);

// Everything left on fd, which is then closed.
std::string read_all(int fd);

// Runs args (args[0] a path) with its standard output and error discarded and
// returns its wall seconds. Throws std::runtime_error saying `what` failed
// unless it exits with 0.
double timed_quiet_run(const std::vector<std::string>& args, const std::string& what);

struct ReadRun {
    double seconds = 0;  // wall
    std::string out;     // the standard output
};

// The same, its standard output read back.
ReadRun timed_reading_run(const std::vector<std::string>& args, const std::string& what);

// The terminal simulator (BRINMOOR_SIMULATOR_PATH of the caller) as a process
// of its own on a free loopback port, stopped when this goes.
class SimulatorProcess {
public:
    // options: the simulator's own, after "--port 0".
    SimulatorProcess(const std::string& path, const std::vector<std::string>& options);
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // "127.0.0.1:PORT".
    const std::string& address() const { return address_; }

private:
    void stop();
    pid_t pid_ = -1;
    std::string address_;
};

}  // namespace brinmoor::bench
