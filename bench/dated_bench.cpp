// brinmoor-export --dated night after night: one terminal of 3,000 persons
// with 100 KB faces (a static reply server on loopback, so that the client's
// and the disk's costs show), a first run, then runs with nothing changed and
// with 1 % of the pictures changed. Each such run is timed beside a dated run
// without links (its earlier run not marked complete, so that it copies every
// picture), the two taking turns, each a child process of its own started
// after a sync. Prints the times, their ratios, and the disk space each run
// adds (blocks of files not linked to an earlier run, each file once, as du
// counts them). Then, with faces that are real JPEGs, runs with 1 % of the
// pictures changed with the change page and index.html beside the same
// without them, taking turns, and one run with every picture replaced: its
// page's size and the time Chromium takes to load it. With --before, the
// first run and the nothing-changed run are also timed against the build
// before (that program, its runs in a history of their own), the two taking
// turns: what the flush of each run to the disk and its manifest cost. Then
// nights with nothing changed that read back their rotating share of the
// earlier pictures beside the same without any read back, and nights with
// --fresh, which read back all of them, taking turns; the earlier run's
// pictures are dropped from the system's cache before each, as a night finds
// them. It neither passes nor fails.
//
//   dated_bench [--persons N] [--face-bytes BYTES] [--rounds N] [--before BRINMOOR_EXPORT]

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "bench/simulator_process.h"
#include "bench/static_reply_server.h"
#include "simulator/terminal_simulator.h"

namespace {

namespace fs = std::filesystem;

struct Settings {
    std::size_t persons = 3000;
    std::size_t face_bytes = 100 * 1024;
    int rounds = 5;
    std::string before;  // the earlier build's brinmoor-export; empty: none
};

// One dated run of the program into dir, its output discarded; its wall
// seconds. Fails unless the run exits with 0.
double dated_run(const std::string& address, const fs::path& dir,
                 const std::string& program = BRINMOOR_EXPORT_PATH) {
    ::sync();
    const std::vector<std::string> args{program, "--dated", "--dir", dir.string(), address};
    return brinmoor::bench::timed_quiet_run(args, "brinmoor-export in " + dir.string());
}

// The only folder in dir (the terminal's), beside the fleet's page.
fs::path terminal_folder(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_directory()) return entry.path();
    throw std::runtime_error("no terminal folder in " + dir.string());
}

// The terminal's runs in name order.
std::vector<fs::path> runs_of(const fs::path& terminal) {
    std::vector<fs::path> runs{fs::directory_iterator(terminal), {}};
    std::sort(runs.begin(), runs.end());
    return runs;
}

using FileId = std::pair<dev_t, ino_t>;

// Bytes of disk the files under folder take that no file under the other
// folders shares, each file counted once.
double disk_added(const fs::path& folder, const std::vector<fs::path>& others) {
    std::set<FileId> seen;
    for (const fs::path& other : others)
        for (const auto& entry : fs::recursive_directory_iterator(other)) {
            struct stat st {};
            if (::lstat(entry.path().c_str(), &st) == 0) seen.insert({st.st_dev, st.st_ino});
        }
    double bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (seen.insert({st.st_dev, st.st_ino}).second) bytes += 512.0 * static_cast<double>(st.st_blocks);
    }
    return bytes;
}

using brinmoor::bench::Figure;

// Two terminal histories side by side: one whose runs link to the run before,
// one whose earlier run is never complete, so that each of its runs copies.
class Nights {
public:
    Nights(brinmoor::bench::StaticReplyServer& server, const fs::path& root)
        : server_(server), linked_(root / "linked"), copied_(root / "copied") {
        first_seconds_ = dated_run(server_.address(), linked_);
        dated_run(server_.address(), copied_);
        full_bytes_ = disk_added(runs_of(terminal_folder(linked_)).back(), {});
    }

    // One night for each history, in the order given; changed: 1 % of the
    // pictures differ from the night before.
    void night(bool changed, bool linked_first) {
        // Every other night the changed persons change back.
        changes_ = changed ? !changes_ : changes_;
        server_.change_faces(changes_ ? 100 : 0);
        Figure& linked_time = changed ? changed_linked_ : unchanged_linked_;
        Figure& copied_time = changed ? changed_copied_ : unchanged_copied_;
        const auto run_linked = [&] {
            const fs::path terminal = terminal_folder(linked_);
            const std::vector<fs::path> before = runs_of(terminal);
            linked_time.values.push_back(dated_run(server_.address(), linked_));
            const fs::path made = runs_of(terminal).back();
            (changed ? changed_bytes_ : unchanged_bytes_).values.push_back(disk_added(made, before));
            // Only the last run is needed to link to.
            for (const fs::path& old : before) fs::remove_all(old);
        };
        const auto run_copied = [&] {
            const fs::path terminal = terminal_folder(copied_);
            const std::vector<fs::path> before = runs_of(terminal);
            for (const fs::path& old : before) fs::remove_all(old);
            copied_time.values.push_back(dated_run(server_.address(), copied_));
        };
        if (linked_first) {
            run_linked();
            run_copied();
        } else {
            run_copied();
            run_linked();
        }
    }

    void print(const Settings& s) const {
        std::printf("brinmoor-export --dated: %zu persons, %zu-byte faces, %zu rounds\n", s.persons,
                    s.face_bytes, unchanged_linked_.values.size());
        std::printf("first run: %.3f s, %.1f MB on disk\n\n", first_seconds_, full_bytes_ / 1e6);
        std::printf("%-34s %9s %9s %9s %12s %9s\n", "", "best s", "median s", "ratio",
                    "added MB", "of full");
        const auto row = [&](const char* name, const Figure& linked, const Figure& copied,
                             const Figure& bytes) {
            std::printf("%-34s %9.3f %9.3f %9.3f %12.2f %8.2f%%\n", name, linked.best(),
                        linked.median(), linked.median() / copied.median(), bytes.median() / 1e6,
                        100 * bytes.median() / full_bytes_);
            std::printf("%-34s %9.3f %9.3f\n", "  the same without links", copied.best(),
                        copied.median());
        };
        row("nothing changed, links", unchanged_linked_, unchanged_copied_, unchanged_bytes_);
        row("1 % of the pictures changed, links", changed_linked_, changed_copied_, changed_bytes_);
        std::printf("\ntargets: ratio at most 1.05; nothing changed adds at most 1 %% of a full run\n"
                    "plus out.csv and the report; 1 %% changed adds what changed\n");
    }

private:
    brinmoor::bench::StaticReplyServer& server_;
    fs::path linked_, copied_;
    bool changes_ = false;
    double first_seconds_ = 0;
    double full_bytes_ = 0;
    Figure unchanged_linked_, unchanged_copied_, changed_linked_, changed_copied_;
    Figure unchanged_bytes_, changed_bytes_;
};

// The same terminal with real JPEG faces, so that the pages' thumbnails cost
// what they cost: two histories, one whose runs write the pages, one whose
// runs do not, by turns.
class PageNights {
public:
    PageNights(const Settings& s, const fs::path& root)
        : server_(s.persons, face_text(s.face_bytes, 1), face_text(s.face_bytes, 2)),
          with_(root / "with-pages"),
          without_(root / "without-pages"),
          root_(root) {
        run(with_, true);
        run(without_, false);
    }

    void night(bool with_first) {
        changes_ = !changes_;
        server_.change_faces(changes_ ? 100 : 0);
        if (with_first) {
            with_time_.values.push_back(run(with_, true));
            without_time_.values.push_back(run(without_, false));
        } else {
            without_time_.values.push_back(run(without_, false));
            with_time_.values.push_back(run(with_, true));
        }
    }

    // A night with every picture replaced since the night before.
    void all_replaced(int rounds) {
        server_.change_faces(0);
        run(with_, true);
        server_.change_faces(1);
        all_time_ = run(with_, true);
        const fs::path newest = runs_of(terminal_folder(with_)).back();
        for (const auto& entry : fs::directory_iterator(newest))
            if (entry.path().extension() == ".html") page_ = entry.path();
        page_bytes_ = static_cast<double>(fs::file_size(page_));
        const fs::path blank = root_ / "blank.html";
        std::ofstream(blank) << "<!DOCTYPE html><title>blank</title>";
        for (int i = 0; i < rounds; ++i) {
            const bool page_first = i % 2 == 0;
            (page_first ? load_ : blank_).values.push_back(chromium(page_first ? page_ : blank));
            (page_first ? blank_ : load_).values.push_back(chromium(page_first ? blank : page_));
        }
    }

    void print(const Settings& s) const {
        std::printf("\nwith the change page and index.html (faces real JPEGs), %zu rounds\n",
                    with_time_.values.size());
        std::printf("%-34s %9s %9s %9s\n", "", "best s", "median s", "ratio");
        std::printf("%-34s %9.3f %9.3f %9.3f\n", "1 % changed, with pages", with_time_.best(),
                    with_time_.median(), with_time_.median() / without_time_.median());
        std::printf("%-34s %9.3f %9.3f\n", "  the same without pages", without_time_.best(),
                    without_time_.median());
        std::printf("all %zu pictures replaced: run %.3f s, page %.1f MB\n", s.persons, all_time_,
                    page_bytes_ / 1e6);
        std::printf(
            "Chromium loading that page: %.3f s median (%.3f s best), a blank page %.3f s;"
            " the page's own %.3f s\n",
            load_.median(), load_.best(), blank_.median(), load_.median() - blank_.median());
        std::printf("targets: with pages at most 1.10 times without; the page at most 30 MB\n");
    }

private:
    static std::string face_text(std::size_t face_bytes, std::uint64_t seed) {
        return brinmoor::sim::encode_base64(
            brinmoor::sim::make_face_jpeg((face_bytes + 2) / 3 * 4, seed));
    }

    double run(const fs::path& dir, bool pages) {
        fs::create_directories(dir);
        const fs::path terminal =
            fs::exists(dir) && !fs::is_empty(dir) ? terminal_folder(dir) : fs::path();
        const std::vector<fs::path> before =
            terminal.empty() ? std::vector<fs::path>{} : runs_of(terminal);
        ::sync();
        std::vector<std::string> args{BRINMOOR_DATED_RUN_CHILD, dir.string(), server_.address()};
        if (!pages) args.emplace_back("--without-pages");
        const double seconds =
            brinmoor::bench::timed_quiet_run(args, "dated_run_child in " + dir.string());
        // Only the last run is needed to link to.
        for (const fs::path& old : before) fs::remove_all(old);
        return seconds;
    }

    double chromium(const fs::path& page) const {
        const std::string browser = fs::exists("/usr/lib/chromium/chromium")
                                        ? "/usr/lib/chromium/chromium"
                                        : "/usr/bin/chromium";
        // Loaded from the disk, nothing else reached: no proxy lookup, no
        // extensions, no traffic of the browser's own. A screenshot waits for
        // the load and draws the first screen, as a reader sees it; dumping
        // the DOM would time writing out 25 MB as well.
        return brinmoor::bench::timed_quiet_run(
            {browser, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-proxy-server",
             "--disable-extensions", "--disable-sync", "--disable-background-networking",
             "--disable-component-update", "--no-first-run",
             "--user-data-dir=" + (root_ / "chromium").string(), "--window-size=1280,800",
             "--screenshot=" + (root_ / "loaded.png").string(), "file://" + page.string()},
            "chromium");
    }

    brinmoor::bench::StaticReplyServer server_;
    fs::path with_, without_, root_;
    bool changes_ = false;
    Figure with_time_, without_time_, load_, blank_;
    double all_time_ = 0;
    double page_bytes_ = 0;
    fs::path page_;
};

// The first run and a run with nothing changed, by this build and the one
// before, each into a history of its own, taking turns.
class AgainstBefore {
public:
    AgainstBefore(brinmoor::bench::StaticReplyServer& server, const fs::path& root,
                  std::string before)
        : server_(server), root_(root), before_(std::move(before)) {}

    void round(bool today_first) {
        server_.change_faces(0);
        const auto nights = [&](const std::string& program, const fs::path& dir, Figure& first,
                                Figure& unchanged) {
            fs::remove_all(dir);
            first.values.push_back(dated_run(server_.address(), dir, program));
            unchanged.values.push_back(dated_run(server_.address(), dir, program));
            fs::remove_all(dir);
        };
        const auto today = [&] {
            nights(BRINMOOR_EXPORT_PATH, root_ / "today", today_first_, today_unchanged_);
        };
        const auto before = [&] {
            nights(before_, root_ / "before", before_first_, before_unchanged_);
        };
        if (today_first) {
            today();
            before();
        } else {
            before();
            today();
        }
    }

    void print() const {
        std::printf("\nagainst the build before (%s), %zu rounds by turns:\n", before_.c_str(),
                    today_first_.values.size());
        std::printf("%-34s %9s %9s %9s %9s\n", "", "best s", "median s", "before s", "ratio");
        const auto row = [](const char* name, const Figure& today, const Figure& before) {
            std::printf("%-34s %9.3f %9.3f %9.3f %9.3f\n", name, today.best(), today.median(),
                        before.median(), today.median() / before.median());
        };
        row("first run", today_first_, before_first_);
        row("nothing changed", today_unchanged_, before_unchanged_);
        std::printf("targets: first run at most 1.05, nothing changed at most 1.10\n");
    }

private:
    brinmoor::bench::StaticReplyServer& server_;
    fs::path root_;
    std::string before_;
    Figure today_first_, today_unchanged_, before_first_, before_unchanged_;
};

// Drops the files under folder from the system's cache (their bytes are on
// the disk after a sync), so that reading them back costs what it costs a
// night later.
void evict(const fs::path& folder) {
    ::sync();
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Nights with nothing changed in one history: each with its rotating share
// read back, without any read back (as before the read back), and --fresh,
// taking turns, the earlier run evicted from the cache before each.
class ReadBackNights {
public:
    ReadBackNights(brinmoor::bench::StaticReplyServer& server, const fs::path& root)
        : server_(server), dir_(root / "read-back") {
        server_.change_faces(0);
        run({});
    }

    void round(int turn) {
        const std::vector<std::pair<std::vector<std::string>, Figure*>> kinds{
            {{}, &rotating_}, {{"--without-read-back"}, &without_}, {{"--fresh"}, &fresh_}};
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const auto& [flags, figure] = kinds[(k + static_cast<std::size_t>(turn)) % kinds.size()];
            figure->values.push_back(run(flags));
        }
    }

    void print() const {
        std::printf("\nnothing changed, the earlier run's pictures not in the cache, %zu rounds by turns\n",
                    rotating_.values.size());
        std::printf("%-34s %9s %9s %9s\n", "", "best s", "median s", "ratio");
        const auto row = [&](const char* name, const Figure& f) {
            std::printf("%-34s %9.3f %9.3f %9.3f\n", name, f.best(), f.median(),
                        f.median() / without_.median());
        };
        row("without read back", without_);
        row("rotating read back (a seventh)", rotating_);
        row("--fresh (all read back)", fresh_);
        std::printf("target: the rotating read back at most 1.25 times without\n");
    }

private:
    double run(const std::vector<std::string>& flags) {
        fs::create_directories(dir_);
        std::vector<fs::path> before;
        if (!fs::is_empty(dir_)) {
            before = runs_of(terminal_folder(dir_));
            evict(before.back());
        }
        std::vector<std::string> args{BRINMOOR_DATED_RUN_CHILD, dir_.string(), server_.address(),
                                      "--without-pages"};
        args.insert(args.end(), flags.begin(), flags.end());
        const double seconds =
            brinmoor::bench::timed_quiet_run(args, "dated_run_child in " + dir_.string());
        // Only the last run is needed to link to; its round goes on.
        for (const fs::path& old : before) fs::remove_all(old);
        return seconds;
    }

    brinmoor::bench::StaticReplyServer& server_;
    fs::path dir_;
    Figure rotating_, without_, fresh_;
};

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
        fs::temp_directory_path() / ("brinmoor-dated-bench-" + std::to_string(getpid()));
    try {
        // Base64 of face_bytes bytes.
        brinmoor::bench::StaticReplyServer server(s.persons, (s.face_bytes + 2) / 3 * 4);
        Nights nights(server, root);
        for (int round = 0; round < s.rounds; ++round) {
            nights.night(false, round % 2 == 0);
            nights.night(true, round % 2 != 0);
        }
        nights.print(s);
        if (!s.before.empty()) {
            AgainstBefore against(server, root, s.before);
            for (int round = 0; round < s.rounds; ++round) against.round(round % 2 == 0);
            against.print();
        }
        ReadBackNights read_back(server, root);
        for (int round = 0; round < s.rounds; ++round) read_back.round(round);
        read_back.print();
        std::fflush(stdout);
        PageNights pages(s, root / "pages");
        for (int round = 0; round < s.rounds; ++round) pages.night(round % 2 == 0);
        pages.all_replaced(3);
        pages.print(s);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dated_bench: %s\n", e.what());
        fs::remove_all(root);
        return 1;
    }
    fs::remove_all(root);
    return 0;
}
