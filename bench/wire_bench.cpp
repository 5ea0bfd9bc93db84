// The exports users run, beside the wire, against a terminal that costs next
// to nothing per request (a static reply server on a thread of this process),
// so that the client's own cost per person shows:
//   - bare libcurl making the export's requests into memory (the wire);
//   - the window's export, from the button's press to the box, in the real
//     main window on the offscreen platform;
//   - brinmoor-export for that terminal, from its start to its end;
//   - the core's export alone;
//   - with --before, the window's and the core's export as built from an
//     earlier commit (scripts/bench.sh builds bench/before).
// Each export goes into an empty folder, or with --folder into one that an
// untimed export of the same subject filled just before: "unchanged" leaves
// its pictures as they are, "changed" changes the last byte of each, so that
// every picture replaces an earlier one (compared, written and flushed).
// Each run is a child process of its own, the subjects taking turns round by
// round. Prints medians and ratios, each ratio both of the medians and as the
// median of the ratios within a round; it neither passes nor fails.
//
//   wire_bench [--before PROGRAM] [--persons N] [--face-bytes N] [--rounds N]
//              [--folder empty|unchanged|changed]
//   wire_bench serve [--persons N] [--face-bytes N]
//                                      only the server, for profiling a client by
//                                      hand; prints its address, ends on SIGINT/SIGTERM
//   wire_bench curl ADDRESS BODIES     the wire, one detail body a line (a child run)

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bare_curl.h"
#include "bench/simulator_process.h"
#include "bench/static_reply_server.h"
#include "core/export/registry_api.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int run_wire(const std::string& address, const fs::path& bodies_file) {
    std::vector<std::string> bodies;
    std::ifstream in(bodies_file);
    for (std::string line; std::getline(in, line);) bodies.push_back(line);
    brinmoor::bench::Received received;
    const auto start = Clock::now();
    brinmoor::bench::bare_post("http://" + address + brinmoor::list_path,
                               brinmoor::list_request_body(), received);
    const std::string detail_url = "http://" + address + brinmoor::detail_path;
    for (const std::string& body : bodies) brinmoor::bench::bare_post(detail_url, body, received);
    std::printf("%.6f\n", std::chrono::duration<double>(Clock::now() - start).count());
    return 0;
}

struct Run {
    double seconds = 0;  // as the child timed its work, else from start to end
    double wall = 0;     // from the start of the child to its end
    double cpu = 0;      // the child's user and system time
    long peak_kib = 0;   // the child's peak resident memory
};

struct Subject {
    std::string name;
    std::vector<std::string> args;
    // Where the pictures land, under the run's folder.
    fs::path faces;
    // The child prints the seconds of its work on its first line.
    bool timed_inside = true;
    std::vector<Run> runs;
};

double seconds_of(timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; }

Run run_child(const Subject& s) {
    const auto start = Clock::now();
    const auto [pid, fd] = brinmoor::bench::spawn(s.args);
    const std::string out = brinmoor::bench::read_all(fd);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run r;
    r.wall = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(s.name + ": the run failed: " + out);
    r.seconds = r.wall;
    if (s.timed_inside && std::sscanf(out.c_str(), "%lf", &r.seconds) != 1)
        throw std::runtime_error(s.name + ": the run printed no time: " + out);
    r.cpu = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    r.peak_kib = usage.ru_maxrss;
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double median_of(const Subject& s, double Run::*field) {
    std::vector<double> v;
    for (const Run& r : s.runs) v.push_back(r.*field);
    return median(std::move(v));
}

enum class Folder { Empty, Unchanged, Changed };

struct Options {
    std::string before;
    std::size_t persons = 3000;
    std::size_t face_chars = 100'000;
    int rounds = 8;
    Folder folder = Folder::Empty;
};

const char* folder_name(Folder f) {
    switch (f) {
        case Folder::Empty: return "an empty folder";
        case Folder::Unchanged: return "a folder holding the same pictures";
        case Folder::Changed: return "a folder holding other bytes under every name";
    }
    return "";
}

// The same size, other bytes, the difference at the very end: a compare has
// to read the whole file before it knows.
void change_last_byte(const fs::path& p) {
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(-1, std::ios::end);
    const char c = static_cast<char>(f.get() ^ 0x5A);
    f.seekp(-1, std::ios::end);
    f.put(c);
    if (!f) throw std::runtime_error("cannot change " + p.string());
}

void print_table(const std::vector<Subject>& subjects, const Options& o) {
    std::printf("\n== %zu persons, faces of %zu Base64 characters, %d rounds (medians), into %s\n",
                o.persons, o.face_chars, o.rounds, folder_name(o.folder));
    std::printf("%-32s %9s %9s %9s %9s %9s %10s %9s %9s\n", "", "s", "best s", "wall s",
                "cpu s", "peak MiB", "us/person", "x wire", "cpu x");
    const double wire = median_of(subjects[0], &Run::seconds);
    const double wire_cpu = median_of(subjects[0], &Run::cpu);
    for (const Subject& s : subjects) {
        double best = 1e300;
        long peak = 0;
        for (const Run& r : s.runs) {
            best = std::min(best, r.seconds);
            peak = std::max(peak, r.peak_kib);
        }
        const double m = median_of(s, &Run::seconds);
        std::printf("%-32s %9.3f %9.3f %9.3f %9.3f %9.1f %10.1f %9.3f %9.3f\n", s.name.c_str(), m,
                    best, median_of(s, &Run::wall), median_of(s, &Run::cpu),
                    static_cast<double>(peak) / 1024, m / static_cast<double>(o.persons + 1) * 1e6,
                    m / wire, median_of(s, &Run::cpu) / wire_cpu);
    }
    // Every round's figure, to judge the spread behind each median.
    std::printf("\nseconds of each round:\n");
    for (const Subject& s : subjects) {
        std::printf("%-32s", s.name.c_str());
        for (const Run& r : s.runs) std::printf(" %6.3f", r.seconds);
        std::printf("\n");
    }
}

// The median of the ratios a / b of the same round: the runs of a round follow
// each other, so a slow spell of the machine weighs on both sides of each.
double median_of_rounds(const Subject& a, const Subject& b) {
    std::vector<double> ratios;
    for (std::size_t r = 0; r < a.runs.size() && r < b.runs.size(); ++r)
        ratios.push_back(a.runs[r].seconds / b.runs[r].seconds);
    return median(std::move(ratios));
}

void print_ratio(const std::vector<Subject>& subjects, const char* what, std::size_t a,
                 std::size_t b, const char* target) {
    std::printf("%-52s %7.3f %7.3f   %s\n", what,
                median_of(subjects[a], &Run::seconds) / median_of(subjects[b], &Run::seconds),
                median_of_rounds(subjects[a], subjects[b]), target);
}

int drive(const Options& o) {
    const fs::path scratch =
        fs::temp_directory_path() / ("wire_bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(scratch);
    const brinmoor::bench::StaticReplyServer server(o.persons, o.face_chars);
    const std::string address = server.address();
    const fs::path bodies = scratch / "bodies.txt";
    {
        std::ofstream out(bodies);
        for (const std::string& id : server.person_ids())
            out << brinmoor::detail_request_body(id) << '\n';
    }
    const fs::path dir = scratch / "run";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string child = BRINMOOR_EXPORT_RUN_CHILD;
    // brinmoor-export writes into a folder of its own under --dir.
    const fs::path console_folder = dir / ("127.0.0.1_" + address.substr(address.find(':') + 1));

    std::vector<Subject> subjects = {
        {"bare libcurl (the wire)", {self, "curl", address, bodies.string()}, {}, true, {}},
        {"window, this build", {child, "window", address, dir.string()}, dir / "faces", true, {}},
        {"brinmoor-export, this build", {BRINMOOR_EXPORT_PATH, "--dir", dir.string(), address},
         console_folder / "faces", false, {}},
        {"core export, this build", {child, "core", address, dir.string()}, dir / "faces", true,
         {}},
    };
    if (!o.before.empty()) {
        subjects.push_back({"window, earlier build", {o.before, "window", address, dir.string()},
                            dir / "faces", true, {}});
        subjects.push_back({"core export, earlier build",
                            {o.before, "core", address, dir.string()}, dir / "faces", true, {}});
    }

    try {
        for (int round = 0; round < o.rounds; ++round) {
            // Each subject in a new place of the order every round, so that a
            // busy moment of the machine is spread over all of them.
            for (std::size_t k = 0; k < subjects.size(); ++k) {
                Subject& s = subjects[(static_cast<std::size_t>(round) + k) % subjects.size()];
                fs::remove_all(dir);
                fs::create_directories(dir / "faces");
                if (o.folder != Folder::Empty && !s.faces.empty()) {
                    run_child(s);
                    if (o.folder == Folder::Changed)
                        for (const auto& e : fs::directory_iterator(s.faces))
                            change_last_byte(e.path());
                }
                // No earlier run's pictures still on their way to the disk: the
                // kernel's write-back would share the processor with this run.
                sync();
                s.runs.push_back(run_child(s));
                if (!s.faces.empty()) {
                    const auto pictures = std::distance(fs::directory_iterator(s.faces), {});
                    if (static_cast<std::size_t>(pictures) != o.persons)
                        throw std::runtime_error(s.name + " wrote " + std::to_string(pictures) +
                                                 " pictures for " + std::to_string(o.persons) +
                                                 " persons");
                }
            }
            std::fprintf(stderr, "round %d of %d done\n", round + 1, o.rounds);
        }
    } catch (...) {
        fs::remove_all(scratch);
        throw;
    }
    fs::remove_all(scratch);

    print_table(subjects, o);
    std::printf("\n%-52s %7s %7s\n", "", "medians", "rounds");
    print_ratio(subjects, "window / bare libcurl", 1, 0, "(target: at most 1.25)");
    print_ratio(subjects, "brinmoor-export / bare libcurl", 2, 0, "(target: at most 1.20)");
    if (!o.before.empty()) {
        print_ratio(subjects, "window, this build / the earlier one", 1, 4,
                    "(target: at most 1.00)");
        print_ratio(subjects, "core export, this build / the earlier one", 3, 5, "");
        print_ratio(subjects, "window / core export, earlier build", 4, 5, "");
    }
    print_ratio(subjects, "window / core export, this build", 1, 3, "");
    print_ratio(subjects, "brinmoor-export / core export, this build", 2, 3, "");
    std::printf("requests answered by the server: %zu\n", server.answered());
    return 0;
}

int serve(const Options& o) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Blocked before the server's thread starts, so that it inherits the mask
    // and the signal is taken here.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    const brinmoor::bench::StaticReplyServer server(o.persons, o.face_chars);
    std::printf("listening on %s\n", server.address().c_str());
    std::fflush(stdout);
    int signal_number = 0;
    sigwait(&stop, &signal_number);
    std::printf("requests answered: %zu\n", server.answered());
    return 0;
}

std::size_t count_argument(const char* option, const char* text) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || n == 0)
        throw std::runtime_error(std::string(option) + " takes a whole number of at least 1");
    return static_cast<std::size_t>(n);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::strcmp(argv[1], "curl") == 0) return run_wire(argv[2], argv[3]);
        Options o;
        const bool serving = argc > 1 && std::strcmp(argv[1], "serve") == 0;
        for (int i = serving ? 2 : 1; i < argc; i += 2) {
            if (i + 1 >= argc) throw std::runtime_error(std::string(argv[i]) + " needs a value");
            const std::string option = argv[i];
            if (option == "--before")
                o.before = fs::absolute(argv[i + 1]).string();
            else if (option == "--persons")
                o.persons = count_argument(argv[i], argv[i + 1]);
            else if (option == "--face-bytes")
                o.face_chars = count_argument(argv[i], argv[i + 1]);
            else if (option == "--rounds")
                o.rounds = static_cast<int>(count_argument(argv[i], argv[i + 1]));
            else if (option == "--folder" && std::strcmp(argv[i + 1], "empty") == 0)
                o.folder = Folder::Empty;
            else if (option == "--folder" && std::strcmp(argv[i + 1], "unchanged") == 0)
                o.folder = Folder::Unchanged;
            else if (option == "--folder" && std::strcmp(argv[i + 1], "changed") == 0)
                o.folder = Folder::Changed;
            else
                throw std::runtime_error(
                    "usage: wire_bench [serve] [--before PROGRAM] [--persons N] "
                    "[--face-bytes N] [--rounds N] [--folder empty|unchanged|changed]");
        }
        return serving ? serve(o) : drive(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wire_bench: %s\n", e.what());
        return 1;
    }
}
