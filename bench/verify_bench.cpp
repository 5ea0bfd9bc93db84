// brinmoor-export --verify over a month of nightly backups: one terminal of
// 3,000 persons with 100 KB faces (a static reply server on loopback), 30
// dated runs made by brinmoor-export itself, 1 % of the pictures changed each
// night. --verify over all of them is timed beside `sha256sum -c` over the
// same 30 manifests (run in each run's folder, as an administrator checks
// them), the two taking turns, each a child process, their files already in
// memory after an untimed run of each. Prints the times, their ratio and the
// bytes each reads: --verify's from its own summary, sha256sum's the listed
// files' sizes. It neither passes nor fails.
//
//   verify_bench [--persons N] [--face-bytes BYTES] [--nights N] [--rounds N]

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/simulator_process.h"
#include "bench/static_reply_server.h"

namespace {

namespace fs = std::filesystem;

struct Settings {
    std::size_t persons = 3000;
    std::size_t face_bytes = 100 * 1024;
    int nights = 30;
    int rounds = 5;
};

// The terminal's runs: the one folder in dir, beside the fleet's index.html.
std::vector<fs::path> runs_of(const fs::path& dir) {
    fs::path terminal;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_directory()) terminal = entry.path();
    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(terminal))
        if (entry.is_directory()) runs.push_back(entry.path());
    std::sort(runs.begin(), runs.end());
    return runs;
}

// What sha256sum -c reads: every file its manifests list, each time listed.
double listed_bytes(const std::vector<fs::path>& runs) {
    double bytes = 0;
    for (const fs::path& run : runs)
        for (const auto& entry : fs::recursive_directory_iterator(run)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name != "SHA256SUMS" && name != "run-complete.json")
                bytes += static_cast<double>(entry.file_size());
        }
    return bytes;
}

// The bytes --verify's summary says it read.
double verified_bytes(const std::string& summary) {
    std::smatch m;
    if (!std::regex_search(summary, m, std::regex("読み取り ([0-9,]+) バイト")))
        throw std::runtime_error("no bytes read in the summary of --verify:\n" + summary);
    std::string digits = m[1].str();
    std::erase(digits, ',');
    return std::stod(digits);
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const long value = std::atol(argv[i + 1]);
        if (value < 1) continue;
        if (name == "--persons") s.persons = static_cast<std::size_t>(value);
        if (name == "--face-bytes") s.face_bytes = static_cast<std::size_t>(value);
        if (name == "--nights") s.nights = static_cast<int>(value);
        if (name == "--rounds") s.rounds = static_cast<int>(value);
    }
    const fs::path root =
        fs::temp_directory_path() / ("brinmoor-verify-bench-" + std::to_string(getpid()));
    const fs::path dir = root / "backup";
    try {
        brinmoor::bench::StaticReplyServer server(s.persons, (s.face_bytes + 2) / 3 * 4);
        std::printf("making %d dated runs of %zu persons...\n", s.nights, s.persons);
        std::fflush(stdout);
        double making = 0;
        for (int night = 0; night < s.nights; ++night) {
            // Every night the changed persons change back or anew: 1 % differ
            // from the night before.
            server.change_faces(night % 2 == 1 ? 100 : 0);
            making += brinmoor::bench::timed_quiet_run(
                {BRINMOOR_EXPORT_PATH, "--dated", "--dir", dir.string(), server.address()},
                "brinmoor-export --dated");
        }
        const std::vector<fs::path> runs = runs_of(dir);
        if (runs.size() != static_cast<std::size_t>(s.nights))
            throw std::runtime_error("the runs were not all made");

        const std::vector<std::string> verify{BRINMOOR_EXPORT_PATH, "--verify", "--dir",
                                              dir.string()};
        // cd RUN && sha256sum -c for each run, as the manifests are meant to be checked.
        std::vector<std::string> check{"/bin/sh", "-c",
                                       "for run in \"$@\"; do (cd \"$run\" && sha256sum --quiet -c "
                                       "SHA256SUMS) || exit 1; done",
                                       "sh"};
        for (const fs::path& run : runs) check.push_back(run.string());

        const double verify_bytes =
            verified_bytes(brinmoor::bench::timed_reading_run(verify, "--verify").out);
        brinmoor::bench::timed_quiet_run(check, "sha256sum -c");
        brinmoor::bench::Figure verify_seconds, check_seconds, ratios;
        for (int round = 0; round < s.rounds; ++round) {
            double v = 0, c = 0;
            if (round % 2 == 0) {
                v = brinmoor::bench::timed_reading_run(verify, "--verify").seconds;
                c = brinmoor::bench::timed_quiet_run(check, "sha256sum -c");
            } else {
                c = brinmoor::bench::timed_quiet_run(check, "sha256sum -c");
                v = brinmoor::bench::timed_reading_run(verify, "--verify").seconds;
            }
            verify_seconds.values.push_back(v);
            check_seconds.values.push_back(c);
            ratios.values.push_back(v / c);
        }
        const double check_bytes = listed_bytes(runs);

        std::printf(
            "\nbrinmoor-export --verify: %d dated runs of %zu persons, %zu-byte faces, "
            "1 %% changed a night; %d rounds (made in %.1f s)\n",
            s.nights, s.persons, s.face_bytes, s.rounds, making);
        std::printf("%-28s %9s %9s %14s\n", "", "best s", "median s", "MB read");
        std::printf("%-28s %9.3f %9.3f %14.1f\n", "--verify", verify_seconds.best(),
                    verify_seconds.median(), verify_bytes / 1e6);
        std::printf("%-28s %9.3f %9.3f %14.1f\n", "sha256sum -c, each run", check_seconds.best(),
                    check_seconds.median(), check_bytes / 1e6);
        std::printf(
            "ratio of the medians %.3f, median of the ratios within a round %.3f; "
            "bytes %.3f\n",
            verify_seconds.median() / check_seconds.median(), ratios.median(),
            verify_bytes / check_bytes);
        std::printf(
            "target: at most 0.10, since a file the runs share through links is read once\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "verify_bench: %s\n", e.what());
        fs::remove_all(root);
        return 1;
    }
    fs::remove_all(root);
    return 0;
}
