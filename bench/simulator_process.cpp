/*
 * Runs child processes with fork and execv and hands back their output, their timing or their
 * address. The two timed runs share start_quiet and expect_success, and turn a failed child into
 * an exception. SimulatorProcess uses spawn instead, because it needs the child to keep running
 * after its first output line has been read. Each child started here has to be waited for once, by
 * expect_success or by stop().
 */
#include "bench/simulator_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace brinmoor::bench {

namespace {

// Starts args (args[0] a path) with its standard output on out (/dev/null when
// -1) and its standard error on /dev/null.
pid_t start_quiet(const std::vector<std::string>& args, int out) {
    // execv wants writable char pointers, so argv points into this copy, which must stay unchanged
    // until the exec.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot fork");
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(out >= 0 ? out : null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[0], argv.data());
        // Reached only when execv fails. Without it the child would go on running the caller's
        // code; 127 makes expect_success throw.
        _exit(127);
    }
    return pid;
}

void expect_success(pid_t pid, const std::string& what) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and counts as failed too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(what + " failed");
}

}  // namespace

double timed_quiet_run(const std::vector<std::string>& args, const std::string& what) {
    const auto start = std::chrono::steady_clock::now();
    expect_success(start_quiet(args, -1), what);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

ReadRun timed_reading_run(const std::vector<std::string>& args, const std::string& what) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("cannot create a pipe");
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    try {
        pid = start_quiet(args, fds[1]);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // The parent's writing end must go first, or read_all would never see the end of the output.
    close(fds[1]);
    ReadRun run;
    // Read before waiting: a child with more output than the pipe holds would block, and the wait
    // would never end.
    run.out = read_all(fds[0]);
    expect_success(pid, what);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

std::pair<pid_t, int> spawn(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("cannot create a pipe");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot fork");
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    return {pid, fds[0]};
}

std::string read_all(int fd) {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return out;
}

SimulatorProcess::SimulatorProcess(const std::string& path, const std::vector<std::string>& options) {
    std::vector<std::string> args = {path, "--port", "0"};
    args.insert(args.end(), options.begin(), options.end());
    const auto [pid, fd] = spawn(args);
    pid_ = pid;
    std::string line;
    // One character at a time, so nothing past the newline is consumed. It blocks until the line
    // is complete or the child's output ends.
    for (char c; read(fd, &c, 1) == 1 && c != '\n';) line += c;
    close(fd);
    const std::string prefix = "listening on ";
    if (line.rfind(prefix, 0) != 0) {
        // The destructor does not run when a constructor throws, so the child is ended here.
        stop();
        throw std::runtime_error("the simulator did not start: " + line);
    }
    address_ = line.substr(prefix.size());
    if (address_.rfind("http://", 0) == 0) address_ = address_.substr(7);
}

SimulatorProcess::~SimulatorProcess() { stop(); }

void SimulatorProcess::stop() {
    // kill() with 0 or -1 would signal a whole group of processes. The -1 set below also makes a
    // second call harmless.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace brinmoor::bench
