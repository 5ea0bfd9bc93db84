// The whole export against the terminal simulator on loopback, beside a
// baseline that makes exactly the same HTTP exchanges with bare libcurl into
// memory and neither parses nor writes anything. The simulator runs as a
// process of its own, and so does every export and every baseline, so that
// neither the simulator's processor time nor one run's memory is in another's
// figures. Prints its figures; it neither passes nor fails.
//
//   export_bench [--before PROGRAM]       runs everything and prints the table;
//                                         PROGRAM is this bench as built from an
//                                         earlier commit, whose export runs by turns
//                                         with today's
//   export_bench export ADDRESS DIR       one export into DIR (a child run)
//   export_bench curl ADDRESS BODIES      the baseline, one detail body a line

#include <curl/curl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bare_curl.h"
#include "bench/bench_support.h"
#include "bench/simulator_process.h"
#include "core/export/registration_export.h"
#include "core/export/registry_api.h"
#include "net/registry_client.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using brinmoor::bench::bare_post;
using brinmoor::bench::Received;

// ------------------------------------------------------------ child runs

// The child's figures on its standard output: wall seconds of the work, bytes
// received, the largest reply, and the peak resident memory in KiB.
void print_child_figures(Clock::time_point start, const Received& received) {
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%.6f %zu %zu %ld\n", took, received.bytes, received.largest,
                brinmoor::bench::peak_resident_kib());
}

int run_export(const std::string& address, const fs::path& dir) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const auto start = Clock::now();
    brinmoor::export_registrations(address, brinmoor::http_registry_calls(), dir);
    print_child_figures(start, {});
    return 0;
}

int run_baseline(const std::string& address, const fs::path& bodies_file) {
    std::vector<std::string> bodies;
    std::ifstream in(bodies_file);
    for (std::string line; std::getline(in, line);) bodies.push_back(line);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Received received;
    const auto start = Clock::now();
    bare_post("http://" + address + brinmoor::list_path, brinmoor::list_request_body(), received);
    const std::string detail_url = "http://" + address + brinmoor::detail_path;
    for (const std::string& body : bodies) bare_post(detail_url, body, received);
    print_child_figures(start, received);
    return 0;
}

// ------------------------------------------------------------ the driver

struct ChildFigures {
    double seconds = 0;
    std::size_t bytes = 0, largest = 0;
    long peak_kib = 0;      // VmHWM as the child saw it at its end
    long maxrss_kib = 0;    // ru_maxrss of the child, from wait4
    double cpu_seconds = 0; // user and system time of the child, from wait4
};

ChildFigures run_child(const std::vector<std::string>& args) {
    const auto [pid, fd] = brinmoor::bench::spawn(args);
    const std::string out = brinmoor::bench::read_all(fd);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[1] + " run failed: " + out);
    ChildFigures f;
    if (std::sscanf(out.c_str(), "%lf %zu %zu %ld", &f.seconds, &f.bytes, &f.largest,
                    &f.peak_kib) != 4)
        throw std::runtime_error(args[1] + " run printed no figures: " + out);
    f.maxrss_kib = usage.ru_maxrss;
    auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    f.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return f;
}

// The detail bodies the export will send, one a line, in list order.
fs::path write_detail_bodies(const std::string& address, const fs::path& dir) {
    const brinmoor::ListReply list = brinmoor::query_all_person(address);
    const fs::path file = dir / "bodies.txt";
    std::ofstream out(file);
    for (const auto& record : list.document->find("data")->as_array())
        out << brinmoor::detail_request_body(record.find("personId")->as_string()) << '\n';
    return file;
}

struct Series {
    std::vector<ChildFigures> runs;
    double best() const {
        double b = 1e300;
        for (const auto& r : runs) b = std::min(b, r.seconds);
        return b;
    }
    double median() const {
        std::vector<double> s;
        for (const auto& r : runs) s.push_back(r.seconds);
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
    double best_cpu() const {
        double b = 1e300;
        for (const auto& r : runs) b = std::min(b, r.cpu_seconds);
        return b;
    }
    long peak() const {
        long p = 0;
        for (const auto& r : runs) p = std::max(p, r.maxrss_kib);
        return p;
    }
};

struct Comparison {
    // The export into an empty faces folder, and over the pictures of the
    // export before (each replaced through a rename, which costs the file
    // system more than making a new file).
    Series baseline, fresh, replacing;
    // The export of the earlier build, into an empty faces folder.
    Series before;
    std::size_t bytes = 0, largest = 0;
};

void empty_folder(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir / "faces");
}

// Runs the baseline and the export by turns against a simulator of `persons`.
Comparison compare(std::size_t persons, std::size_t face_chars, int rounds,
                   const fs::path& scratch, const std::string& before) {
    const brinmoor::bench::SimulatorProcess sim(
        BRINMOOR_SIMULATOR_PATH,
        {"--persons", std::to_string(persons), "--face-bytes", std::to_string(face_chars)});
    const fs::path dir = scratch / ("export-" + std::to_string(persons));
    const fs::path bodies = write_detail_bodies(sim.address(), scratch);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    Comparison c;
    auto baseline = [&] {
        c.baseline.runs.push_back(run_child({self, "curl", sim.address(), bodies.string()}));
    };
    auto exports = [&] {
        empty_folder(dir);
        c.fresh.runs.push_back(run_child({self, "export", sim.address(), dir.string()}));
        c.replacing.runs.push_back(run_child({self, "export", sim.address(), dir.string()}));
        if (before.empty()) return;
        empty_folder(dir);
        c.before.runs.push_back(run_child({before, "export", sim.address(), dir.string()}));
    };
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            baseline();
            exports();
        } else {
            exports();
            baseline();
        }
    }
    c.bytes = c.baseline.runs.front().bytes;
    c.largest = c.baseline.runs.front().largest;
    const auto pictures = std::distance(fs::directory_iterator(dir / "faces"), {});
    if (static_cast<std::size_t>(pictures) != persons)
        throw std::runtime_error("the export wrote " + std::to_string(pictures) +
                                 " pictures for " + std::to_string(persons) + " persons");
    return c;
}

void print(const std::string& title, const Comparison& c) {
    std::printf("\n== %s: %.1f MB received, largest reply %zu bytes\n", title.c_str(),
                static_cast<double>(c.bytes) / 1e6, c.largest);
    std::printf("%-30s %9s %9s %8s %8s %10s %9s %9s\n", "", "best s", "median s", "MB/s", "cpu s",
                "peak KiB", "x base", "(median)");
    std::vector<std::pair<const char*, const Series*>> rows = {
        {"bare libcurl", &c.baseline},
        {"export into an empty folder", &c.fresh},
        {"export over earlier pictures", &c.replacing}};
    if (!c.before.runs.empty()) rows.emplace_back("earlier build, empty folder", &c.before);
    for (const auto& [name, s] : rows)
        std::printf("%-30s %9.3f %9.3f %8.0f %8.3f %10ld %9.3f %9.3f\n", name, s->best(),
                    s->median(), static_cast<double>(c.bytes) / s->best() / 1e6, s->best_cpu(),
                    s->peak(), s->best() / c.baseline.best(), s->median() / c.baseline.median());
    if (!c.before.runs.empty())
        std::printf("export into an empty folder, this build / the earlier one: best %.3f, "
                    "median %.3f\n",
                    c.fresh.best() / c.before.best(), c.fresh.median() / c.before.median());
}

int drive(const std::string& before) {
    constexpr std::size_t face_chars = 100'000;
    const fs::path scratch =
        fs::temp_directory_path() / ("export_bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(scratch);
    try {
        const Comparison large = compare(2000, face_chars, 4, scratch, before);
        print("2000 persons, 100 KB faces", large);
        const Comparison small = compare(200, face_chars, 4, scratch, before);
        print("200 persons, 100 KB faces", small);
        // The baseline holds the list reply's text for a moment too; the export
        // keeps the parsed list for the whole run.
        std::printf("\npeak memory, 2000 vs 200 persons: export %+ld KiB, bare libcurl %+ld KiB\n",
                    large.replacing.peak() - small.replacing.peak(),
                    large.baseline.peak() - small.baseline.peak());
        const long above = small.replacing.peak() - small.baseline.peak();
        std::printf("export's memory above bare libcurl at 200 persons: %ld KiB = %.1f of its "
                    "largest reply\n",
                    above, static_cast<double>(above) * 1024 / static_cast<double>(small.largest));
    } catch (...) {
        fs::remove_all(scratch);
        throw;
    }
    fs::remove_all(scratch);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::strcmp(argv[1], "export") == 0) return run_export(argv[2], argv[3]);
        if (argc == 4 && std::strcmp(argv[1], "curl") == 0) return run_baseline(argv[2], argv[3]);
        if (argc == 1) return drive("");
        if (argc == 3 && std::strcmp(argv[1], "--before") == 0)
            return drive(fs::absolute(argv[2]).string());
        std::fprintf(stderr, "usage: export_bench [--before PROGRAM | export|curl ADDRESS PATH]\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export_bench: %s\n", e.what());
        return 1;
    }
}
