// brinmoor-export over eight simulated terminals, each a process of its own
// answering every reply after a delay, as a slow terminal on a network would:
// the whole fleet with --jobs 8 beside the slowest terminal alone, and with
// --jobs 1 beside the sum of the terminals alone. Every run is a child process
// of its own, the runs of a round taking turns in a rotating order. Prints its
// figures; it neither passes nor fails.
//
//   cli_bench [--rounds N]

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/simulator_process.h"

namespace {

namespace fs = std::filesystem;
using brinmoor::bench::SimulatorProcess;

constexpr int terminal_count = 8;
constexpr const char* persons = "200";
constexpr const char* delay_ms = "10";

// One run of the program into a fresh folder, its output discarded; its wall
// seconds. Fails unless the run exits with 0.
double export_run(const std::vector<std::string>& options, const fs::path& dir) {
    fs::remove_all(dir);
    std::vector<std::string> args{BRINMOOR_EXPORT_PATH, "--dir", dir.string()};
    args.insert(args.end(), options.begin(), options.end());
    return brinmoor::bench::timed_quiet_run(args, "brinmoor-export in " + dir.string());
}

using brinmoor::bench::Figure;

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    if (argc == 3 && std::string(argv[1]) == "--rounds") rounds = std::max(1, std::atoi(argv[2]));
    try {
        std::vector<std::unique_ptr<SimulatorProcess>> terminals;
        std::vector<std::string> addresses;
        for (int i = 0; i < terminal_count; ++i) {
            terminals.push_back(std::make_unique<SimulatorProcess>(
                BRINMOOR_SIMULATOR_PATH,
                std::vector<std::string>{"--persons", persons, "--delay-ms", delay_ms, "--seed",
                                         std::to_string(i + 1)}));
            addresses.push_back(terminals.back()->address());
        }
        const fs::path dir =
            fs::temp_directory_path() / ("brinmoor-cli-bench-" + std::to_string(getpid()));

        Figure parallel, sequential, slowest, sum;
        for (int round = 0; round < rounds; ++round) {
            std::vector<double> alone(terminal_count);
            std::vector<std::function<void()>> runs;
            runs.push_back([&] {
                std::vector<std::string> o{"--jobs", "8"};
                o.insert(o.end(), addresses.begin(), addresses.end());
                parallel.values.push_back(export_run(o, dir));
            });
            runs.push_back([&] {
                std::vector<std::string> o{"--jobs", "1"};
                o.insert(o.end(), addresses.begin(), addresses.end());
                sequential.values.push_back(export_run(o, dir));
            });
            for (int i = 0; i < terminal_count; ++i)
                runs.push_back([&, i] { alone[i] = export_run({addresses[i]}, dir); });
            std::rotate(runs.begin(), runs.begin() + round % runs.size(), runs.end());
            for (const auto& run : runs) run();
            slowest.values.push_back(*std::max_element(alone.begin(), alone.end()));
            double total = 0;
            for (double a : alone) total += a;
            sum.values.push_back(total);
        }
        fs::remove_all(dir);

        std::printf("brinmoor-export: %d terminals of %s persons, %s ms per reply, %d rounds\n",
                    terminal_count, persons, delay_ms, rounds);
        std::printf("%-36s %9s %9s\n", "", "best s", "median s");
        const auto row = [](const char* name, const Figure& f) {
            std::printf("%-36s %9.3f %9.3f\n", name, f.best(), f.median());
        };
        row("--jobs 8, all eight", parallel);
        row("slowest terminal alone", slowest);
        row("--jobs 1, all eight", sequential);
        row("sum of the terminals alone", sum);
        std::printf("%-36s %9.3f %9.3f   (target: at most 1.3)\n", "--jobs 8 / slowest alone",
                    parallel.best() / slowest.best(), parallel.median() / slowest.median());
        std::printf("%-36s %9.3f %9.3f\n", "--jobs 1 / sum alone", sequential.best() / sum.best(),
                    sequential.median() / sum.median());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cli_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
