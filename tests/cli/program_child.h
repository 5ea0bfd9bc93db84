#pragma once
// brinmoor-export run as a child process for the console tests: in a working
// folder of its own, its output in files, its exit status. POSIX only.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_files.h"

namespace brinmoor::test_support {

struct Ended {
    // The exit status; -N when the child was ended by signal N.
    int status = -1;
    std::string out;
    std::string err;
};

// Whether the program under test is the Windows build, run through wine.
inline bool windows_program() { return std::getenv("BRINMOOR_EXPORT_RUNNER") != nullptr; }

// The program as a child in the working folder `cwd`, its output in files.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::filesystem::path& cwd,
          const std::filesystem::path& logs)
        : out_(logs / "stdout"), err_(logs / "stderr") {
        std::vector<std::string> all = program();
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string dir = cwd.string(), out = out_.string(), err = err_.string();
        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            const int in = open("/dev/null", O_RDONLY);
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || o < 0 || e < 0 || chdir(dir.c_str()) != 0) _exit(126);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void signal(int number) const { kill(pid_, number); }

    Ended wait() {
        int raw = 0;
        waitpid(pid_, &raw, 0);
        pid_ = -1;
        Ended run;
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? -WTERMSIG(raw) : -1;
        run.out = text_of(read_file(out_));
        run.err = text_of(read_file(err_));
        return run;
    }

private:
    // What the program printed, its line ends as on Linux: a Windows program
    // writes CR LF in text mode.
    static std::string text_of(std::string bytes) {
        if (!windows_program()) return bytes;
        std::string text;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
        return text;
    }

    // The program under test: the build's own, or one the environment names,
    // with a runner in front (wine for the Windows build).
    static std::vector<std::string> program() {
        std::vector<std::string> command;
        if (const char* runner = std::getenv("BRINMOOR_EXPORT_RUNNER")) command.emplace_back(runner);
        const char* path = std::getenv("BRINMOOR_EXPORT_PATH");
        command.emplace_back(path ? path : BRINMOOR_EXPORT_PATH);
        return command;
    }

    std::filesystem::path out_, err_;
    pid_t pid_ = -1;
};

}  // namespace brinmoor::test_support
