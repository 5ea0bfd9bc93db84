// The change page of a large terminal filled again: 20,000 persons with real
// JPEG faces (a static reply server on loopback), a first --dated run, then by
// turns runs with nothing changed and runs with every picture replaced, each
// brinmoor-export a child process of its own after a sync. Prints the page's
// size and the faces it embeds, each run's peak resident memory (the child's
// ru_maxrss), and the time headless Chromium takes to load and lay the page
// out as the page's own navigation timing gives it (so the browser's start is
// left out), beside a blank page. With --before, the same runs of an earlier
// build, in a history of its own, side by side. It neither passes nor fails.
//
//   page_bench [--persons N] [--face-bytes BYTES] [--rounds N] [--before BRINMOOR_EXPORT]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/simulator_process.h"
#include "bench/static_reply_server.h"
#include "simulator/terminal_simulator.h"

namespace {

namespace fs = std::filesystem;
using brinmoor::bench::Figure;

struct Settings {
    std::size_t persons = 20000;
    std::size_t face_bytes = 20000;
    int rounds = 3;
    std::string before;  // the earlier build's brinmoor-export; empty: none
};

struct Run {
    double seconds = 0;
    double peak_mb = 0;
};

// One dated run of the program into dir after a sync, its output discarded.
Run dated_run(const std::string& program, const std::string& address, const fs::path& dir) {
    ::sync();
    std::vector<std::string> args{program, "--dated", "--dir", dir.string(), address};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot fork");
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(program + " --dated in " + dir.string() + " failed");
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            static_cast<double>(usage.ru_maxrss) / 1024};
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The load and the layout of a page in headless Chromium, in seconds, from
// the page's own navigation timing: a page of the bench's frames it (the
// change page forbids scripts of its own), reads the frame's timing once it
// has loaded, then forces its layout and times that too.
class Browser {
public:
    explicit Browser(const fs::path& root) : root_(root) {
        fs::create_directories(root_);
        std::ofstream(root_ / "blank.html") << "<!DOCTYPE html><title>blank</title>";
    }

    double load(const fs::path& page) const {
        const fs::path frame = root_ / "frame.html";
        std::ofstream(frame)
            << "<!DOCTYPE html><html><body><iframe id=\"f\" style=\"width:1280px;height:800px\" "
               "src=\"file://"
            << page.string()
            << "\"></iframe><pre id=\"timing\">none</pre><script>\n"
               "const f = document.getElementById('f');\n"
               "f.addEventListener('load', () => {\n"
               "  const w = f.contentWindow;\n"
               "  const nav = w.performance.getEntriesByType('navigation')[0];\n"
               "  const before = w.performance.now();\n"
               "  w.document.documentElement.getBoundingClientRect();\n"
               "  const layout = w.performance.now() - before;\n"
               "  document.getElementById('timing').textContent =\n"
               "      'ms=' + (nav.loadEventEnd + layout) + ';';\n"
               "});\n"
               "</script></body></html>\n";
        const std::string browser = fs::exists("/usr/lib/chromium/chromium")
                                        ? "/usr/lib/chromium/chromium"
                                        : "/usr/bin/chromium";
        // Loaded from the disk, nothing else reached: no proxy lookup, no
        // extensions, no traffic of the browser's own. Files may read each
        // other, so that the frame's timing can be read.
        const auto run = brinmoor::bench::timed_reading_run(
            {browser, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-proxy-server",
             "--disable-extensions", "--disable-sync", "--disable-background-networking",
             "--disable-component-update", "--no-first-run", "--allow-file-access-from-files",
             "--user-data-dir=" + (root_ / "profile").string(), "--window-size=1280,800",
             "--dump-dom", "file://" + frame.string()},
            "chromium");
        const std::size_t at = run.out.find("ms=");
        if (at == std::string::npos) throw std::runtime_error("chromium gave no timing");
        return std::atof(run.out.c_str() + at + 3) / 1000;
    }

    double blank() const { return load(root_ / "blank.html"); }

private:
    fs::path root_;
};

// The runs of one program in a history of its own.
class History {
public:
    History(std::string program, fs::path dir) : program_(std::move(program)), dir_(std::move(dir)) {}

    void first(const std::string& address) { dated_run(program_, address, dir_); }

    // A run after the terminal changed (or not) since the run before.
    void night(const std::string& address, bool replaced) {
        const std::vector<fs::path> before = runs();
        const Run run = dated_run(program_, address, dir_);
        (replaced ? replaced_peak_ : unchanged_peak_).values.push_back(run.peak_mb);
        (replaced ? replaced_time_ : unchanged_time_).values.push_back(run.seconds);
        // Only the last run is needed to link to.
        for (const fs::path& old : before) fs::remove_all(old);
        if (!replaced) return;
        for (const auto& entry : fs::directory_iterator(runs().back()))
            if (entry.path().extension() == ".html") page_ = entry.path();
        const std::string text = read_text(page_);
        page_mb_ = static_cast<double>(text.size()) / 1e6;
        faces_ = occurrences(text, "<img ");
    }

    void browse(const Browser& browser) { load_.values.push_back(browser.load(page_)); }

    const fs::path& page() const { return page_; }

    void print(const char* title) const {
        std::printf("%s\n", title);
        std::printf("  change page, every picture replaced: %.2f MB, %zu faces embedded\n",
                    page_mb_, faces_);
        std::printf("  peak memory: nothing changed %.1f MB, every picture replaced %.1f MB"
                    " (%+.1f MB)\n",
                    unchanged_peak_.median(), replaced_peak_.median(),
                    replaced_peak_.median() - unchanged_peak_.median());
        std::printf("  run time: nothing changed %.2f s, every picture replaced %.2f s\n",
                    unchanged_time_.median(), replaced_time_.median());
        std::printf("  Chromium load and layout of the page: %.3f s median (%.3f s best)\n",
                    load_.median(), load_.best());
    }

    double load_median() const { return load_.median(); }

private:
    std::vector<fs::path> runs() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.is_directory())
                for (const auto& run : fs::directory_iterator(entry.path()))
                    if (run.is_directory()) found.push_back(run.path());
        std::sort(found.begin(), found.end());
        return found;
    }

    std::string program_;
    fs::path dir_;
    Figure unchanged_peak_, replaced_peak_, unchanged_time_, replaced_time_, load_;
    fs::path page_;
    double page_mb_ = 0;
    std::size_t faces_ = 0;
};

std::string face_text(std::size_t face_bytes, std::uint64_t seed) {
    return brinmoor::sim::encode_base64(
        brinmoor::sim::make_face_jpeg((face_bytes + 2) / 3 * 4, seed));
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--before") s.before = argv[i + 1];
        const long value = std::atol(argv[i + 1]);
        if (value < 1) continue;
        if (name == "--persons") s.persons = static_cast<std::size_t>(value);
        if (name == "--face-bytes") s.face_bytes = static_cast<std::size_t>(value);
        if (name == "--rounds") s.rounds = static_cast<int>(value);
    }
    const fs::path root =
        fs::temp_directory_path() / ("brinmoor-page-bench-" + std::to_string(getpid()));
    try {
        brinmoor::bench::StaticReplyServer server(s.persons, face_text(s.face_bytes, 1),
                                                  face_text(s.face_bytes, 2));
        std::vector<History> histories{{BRINMOOR_EXPORT_PATH, root / "today"}};
        if (!s.before.empty()) histories.emplace_back(s.before, root / "before");
        bool other = false;
        server.change_faces(0);
        for (History& h : histories) h.first(server.address());
        // Each round: a night with nothing changed, then one with every
        // picture replaced, the programs taking turns.
        for (int round = 0; round < s.rounds; ++round) {
            for (std::size_t k = 0; k < histories.size(); ++k)
                histories[(k + static_cast<std::size_t>(round)) % histories.size()].night(
                    server.address(), false);
            other = !other;
            server.change_faces(other ? 1 : 0);
            for (std::size_t k = 0; k < histories.size(); ++k)
                histories[(k + static_cast<std::size_t>(round)) % histories.size()].night(
                    server.address(), true);
        }
        const Browser browser(root / "browser");
        Figure blank;
        for (int round = 0; round < s.rounds; ++round) {
            blank.values.push_back(browser.blank());
            for (History& h : histories) h.browse(browser);
        }
        std::printf("page_bench: %zu persons, %zu-byte faces, %d rounds\n", s.persons,
                    s.face_bytes, s.rounds);
        histories.front().print("this build:");
        if (histories.size() > 1) {
            histories.back().print(("the build before (" + s.before + "):").c_str());
            std::printf("Chromium, this build's page against the one before: %.3f\n",
                        histories.front().load_median() / histories.back().load_median());
        }
        std::printf("Chromium load and layout of a blank page: %.3f s median\n", blank.median());
        std::printf("targets: the page at most 15 MB; every picture replaced at most +50 MB"
                    " over nothing changed; the page loaded and laid out in at most 3 s\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "page_bench: %s\n", e.what());
        fs::remove_all(root);
        return 1;
    }
    fs::remove_all(root);
    return 0;
}
