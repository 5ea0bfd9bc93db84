// brinmoor-export --review over a fleet's backups against reading the same
// runs' out.csv files once: 40 terminals of 10,000 registrations each, one
// complete dated run apiece, against a roster of the same 10,000 persons
// (nothing to list, nothing to import). Each run is a child process, the two
// taking turns, the files already in memory after an untimed run of each.
// Prints both wall times, their ratio and the review's peak resident memory;
// it neither passes nor fails.
//
// The runs are written directly in the layout a dated run has (out.csv, the
// faces as hard links to one small JPEG per terminal, SHA256SUMS and the mark
// of completion through the history library's own writers), so that making
// them takes seconds, not an export of 400,000 persons.
//
//   review_bench [--terminals N] [--persons N] [--rounds N] [--dir DIR]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/export/face_image.h"
#include "core/files/utf8_path.h"
#include "core/text/sha256.h"
#include "history/manifest.h"
#include "history/run_marker.h"
#include "simulator/terminal_simulator.h"

namespace {

namespace fs = std::filesystem;
using brinmoor::bench::Figure;

struct Settings {
    std::size_t terminals = 40;
    std::size_t persons = 10000;
    int rounds = 3;
    fs::path dir = fs::temp_directory_path() / "brinmoor-review-bench";
};

struct Run {
    double seconds = 0;
    long peak_kib = 0;  // the child's own peak resident memory
};

// Runs the command as a child and waits for it; throws unless it exits with
// one of the statuses given.
Run run(const std::vector<std::string>& command, std::initializer_list<int> statuses = {0}) {
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0) _exit(126);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peak_kib = usage.ru_maxrss;
    bool expected = false;
    for (int s : statuses) expected = expected || (WIFEXITED(status) && WEXITSTATUS(status) == s);
    if (!expected)
        throw std::runtime_error("'" + command.front() + " ...' ended with status " +
                                 std::to_string(status));
    return r;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

const char* const family[] = {"山田", "佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "中村"};
const char* const given[] = {"太郎", "花子", "一郎", "葵", "蓮", "陽菜", "悠真", "結衣"};

std::string name_of(std::size_t i) {
    return std::string(family[i % 8]) + (i % 3 == 0 ? "\u3000" : "") + given[(i / 8) % 8] +
           std::to_string(i);
}

std::string user_of(std::size_t i) { return std::to_string(100001 + i); }

// One terminal's complete dated run as --dated leaves it.
void write_run(const fs::path& run, std::size_t persons, std::size_t terminal,
               const std::string& jpeg) {
    fs::create_directories(run / "faces");
    const fs::path face = run / "face.jpg.src";
    write_file(face, jpeg);
    std::string table = ",personId,userId,name,gender,department,phone,enabled,createTime\r\n";
    brinmoor::history::RunRecord record;
    record.address = "10.0." + std::to_string(terminal / 250) + "." + std::to_string(terminal % 250 + 1);
    const brinmoor::Sha256Digest digest = brinmoor::sha256(jpeg);
    std::vector<brinmoor::history::ManifestEntry> manifest;
    for (std::size_t i = 0; i < persons; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "%016zx", (terminal << 32) + i * 2654435761u);
        const std::string user = user_of(i), name = name_of(i);
        table += std::to_string(i) + "," + id + "," + user + "," + name + ",1,製造部,090-1234-" +
                 std::to_string(1000 + i % 9000) + ",True,17000" + std::to_string(61903870 + i) +
                 "\r\n";
        const std::string file = brinmoor::face_file_name(user, name);
        fs::create_hard_link(face, run / "faces" / brinmoor::utf8_path(file));
        record.persons.push_back({id, user, name});
        record.pictures[file] = {{jpeg.size(), 0}, digest};
        manifest.push_back({"faces/" + file, digest});
    }
    fs::remove(face);
    write_file(run / "out.csv", table);
    manifest.push_back({"out.csv", brinmoor::sha256(table)});
    brinmoor::history::write_manifest(run, manifest);
    brinmoor::history::mark_complete(run, record);
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--terminals") s.terminals = std::stoul(value);
        else if (option == "--persons") s.persons = std::stoul(value);
        else if (option == "--rounds") s.rounds = std::stoi(value);
        else if (option == "--dir") s.dir = value;
        else {
            std::fprintf(stderr, "usage: review_bench [--terminals N] [--persons N] [--rounds N] [--dir DIR]\n");
            return 2;
        }
    }
    try {
        fs::remove_all(s.dir);
        const fs::path backup = s.dir / "backup";
        const auto made = std::chrono::steady_clock::now();
        std::vector<std::string> tables;
        for (std::size_t t = 0; t < s.terminals; ++t) {
            char folder[32];
            std::snprintf(folder, sizeof folder, "10.0.%zu.%zu_8080", t / 250, t % 250 + 1);
            const fs::path run = backup / folder / "2026-12-17_030000";
            write_run(run, s.persons, t, brinmoor::sim::make_jpeg(48, 64, t + 1));
            tables.push_back((run / "out.csv").string());
        }
        std::string roster = "userId,name,部署\r\n";
        for (std::size_t i = 0; i < s.persons; ++i)
            roster += user_of(i) + "," + name_of(i) + ",製造部\r\n";
        write_file(s.dir / "roster.csv", roster);
        std::printf("review_bench: %zu terminals x %zu registrations, a roster of %zu rows "
                    "(fixture made in %.1f s)\n",
                    s.terminals, s.persons, s.persons,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count());

        std::vector<std::string> cat{"cat"};
        cat.insert(cat.end(), tables.begin(), tables.end());
        // cat's output goes to /dev/null, which the child's stdout is.
        int n = 0;
        const auto review = [&] {
            const fs::path out = s.dir / ("out-" + std::to_string(n++));
            Run r = run({BRINMOOR_EXPORT_PATH, "--review", (s.dir / "roster.csv").string(), "--dir",
                         backup.string(), "--output", out.string()});
            fs::remove_all(out);
            return r;
        };
        review();
        run(cat);
        Figure review_time, cat_time;
        long peak = 0;
        for (int round = 0; round < s.rounds; ++round) {
            const Run r = review();
            review_time.values.push_back(r.seconds);
            peak = std::max(peak, r.peak_kib);
            cat_time.values.push_back(run(cat).seconds);
        }
        std::printf("  --review                 %8.3f s (median %.3f)\n", review_time.best(),
                    review_time.median());
        std::printf("  cat of the out.csv files %8.3f s (median %.3f)\n", cat_time.best(),
                    cat_time.median());
        std::printf("  ratio                    %8.2f x (target: at most 3)\n",
                    review_time.best() / cat_time.best());
        std::printf("  peak memory of --review  %8.1f MB (target: at most 100)\n", peak / 1024.0);
        fs::remove_all(s.dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "review_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
