// brinmoor-export run as a child process against terminal simulators on
// loopback: the files it writes, what each terminal is sent, what it prints
// and its exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/summary.h"
#include "core/export/export_report.h"
#include "core/export/face_image.h"
#include "core/export/registration_export.h"
#include "core/export/registry_api.h"
#include "core/text/base64.h"
#include "fleet/dated_fleet.h"
#include "fleet/fleet_export.h"
#include "fleet/run_folders.h"
#include "net/registry_client.h"
#include "simulator/terminal_simulator.h"
#include "tests/cli/program_child.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor {
namespace {
namespace fs = std::filesystem;
using sim::TerminalSimulator;
using test_support::read_file;
using test_support::TempDir;
using test_support::utf8;
using test_support::write_file;

using test_support::Child;
using test_support::Ended;
using test_support::windows_program;

using test_support::files_under;

// What an export wrote into a dated run's folder: its files without the mark
// of completion, the manifest and the change report.
std::map<std::string, std::string> export_files(const fs::path& run) {
    auto files = files_under(run);
    // Keys are paths relative to the run, such as "faces/x.jpg", so the prefix test drops the
    // change reports at the top of the folder and no picture. run.lock is not dropped: a finished
    // run that still held one would fail the comparison with core_export.
    std::erase_if(files, [](const auto& file) {
        return file.first == "run-complete.json" || file.first == "SHA256SUMS" ||
               file.first.starts_with("changes");
    });
    return files;
}

// sha256sum -c --strict SHA256SUMS in the run's folder: its exit status.
// The files are on this system's disk whichever build wrote them, so the
// Windows build's manifest is checked with the same standard tool.
int sha256sum_check(const fs::path& run) {
    const pid_t pid = ::fork();
    // The child leaves through execlp or _exit and so never returns into the test runner; a plain
    // exit would run the parent's exit handlers and flush its copied output buffers a second time.
    if (pid == 0) {
        // The tool's report on standard output is thrown away, while its warnings on standard
        // error still reach the test log.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        // The manifest's names are relative to the run's folder, so the tool has to start inside
        // it. If the folder cannot be entered or the tool is not found, the child ends with 127,
        // which a caller expecting 0 sees as a failure.
        if (::chdir(run.c_str()) == 0)
            ::execlp("sha256sum", "sha256sum", "--strict", "--quiet", "-c", "SHA256SUMS", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit status lies in 0 to 255, so -1 for a child ended by a signal cannot be taken for
    // one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The run's manifest lists each of its files but itself and the mark, and
// every file matches its line.
void expect_manifest_holds(const fs::path& run) {
    SCOPED_TRACE(test_support::utf8(run));
    // Two sets are compared because sha256sum looks at listed files alone: it would not notice a
    // file of the run that the manifest leaves out.
    std::set<std::string> listed, files;
    const std::string manifest = test_support::read_file(run / "SHA256SUMS");
    for (std::string_view text = manifest; !text.empty();) {
        // For "<64 hex digits>  out.csv" the newline is at 73, so the name is the 7 characters
        // from 66 on. A last line without a newline gives npos, and substr then takes what is
        // left. A line shorter than 66 characters makes substr throw, which fails the test.
        const std::size_t end = text.find('\n');
        // Digest and two spaces; no name of a run needs escaping.
        listed.insert(std::string(text.substr(66, end - 66)));
        // Steps past the newline as well; without a newline the whole rest is dropped, which ends
        // the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    for (const auto& [name, bytes] : files_under(run))
        if (name != "SHA256SUMS" && name != "run-complete.json") files.insert(name);
    EXPECT_EQ(listed, files);
    EXPECT_EQ(sha256sum_check(run), 0);
}

// Tells a hard link from a copy with equal bytes: fs::equivalent compares the file behind the two
// names, not its contents. The regular-file checks come first because equivalent throws when it
// cannot look a path up. A failed ASSERT here leaves this helper, not the calling test.
void expect_linked(const fs::path& a, const fs::path& b, bool linked) {
    SCOPED_TRACE(test_support::utf8(a) + " and " + test_support::utf8(b));
    ASSERT_TRUE(fs::is_regular_file(a));
    ASSERT_TRUE(fs::is_regular_file(b));
    EXPECT_EQ(fs::equivalent(a, b), linked);
}

// The folders under a terminal's folder (no links), in name order.
std::vector<fs::path> runs_in(const fs::path& base) {
    std::vector<fs::path> runs;
    // is_directory follows a link to a folder, so links need a test of their own to be kept out.
    for (const auto& entry : fs::directory_iterator(base))
        if (entry.is_directory() && !entry.is_symlink()) runs.push_back(entry.path());
    // The iterator's order is unspecified. Names that start with date and time sort by age, which
    // lets callers take back() as the newest; a "_10" suffix would sort before "_2", which
    // DatedRuns::runs handles with padded keys.
    std::sort(runs.begin(), runs.end());
    return runs;
}

// Splits at newlines and drops whatever follows the last one: "a\nb" gives just "a". A line
// therefore counts only once it has been ended, and a "\r" before the newline stays in the line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// The summary row of an address: the line that starts with it and a blank.
std::string row_of(const std::string& summary, const std::string& address) {
    for (const std::string& line : lines_of(summary))
        if (line.starts_with(address + " ")) return line;
    // A text instead of an exception: the caller's search in it fails and the message shows which
    // row was absent.
    return "(no row for " + address + ")";
}

std::string folder_of(const std::string& address) {
    std::string name = address;
    std::replace(name.begin(), name.end(), ':', '_');
    return name;
}

// Gives each test a temporary folder, a working folder for the child and the name of a backup
// folder, and runs the program to its end. The usual pattern is to run the program against a
// simulator and then let core_export produce the expected files from that same simulator.
class ExportProgram : public testing::Test {
protected:
    // Blocks until the program has ended, so files and recorded requests can be read right after.
    // Tests that must act on a running program make a Child themselves.
    Ended run(const std::vector<std::string>& args) {
        return Child(args, work, temp.path()).wait();
    }

    // The same persons and seed give the same registry, so a test can rely on its contents between
    // runs. The delay comes before each reply of this terminal, on top of a plan's own delay. A
    // simulator cannot be copied or moved; the pointer lets tests keep several in a vector.
    std::unique_ptr<TerminalSimulator> terminal(std::size_t persons, std::uint64_t seed,
                                                std::chrono::milliseconds delay = {}) {
        return std::make_unique<TerminalSimulator>(
            sim::generate_registry({.persons = persons, .face_bytes = 1500, .seed = seed}),
            sim::ServerOptions{.delay = delay});
    }

    // What the core's export writes into a working directory from this terminal.
    std::map<std::string, std::string> core_export(const TerminalSimulator& t) {
        const TempDir workdir("cli-core");
        fs::create_directory(workdir.path() / "faces");
        // Runs in the test process and sends the terminal a full round of requests, answered by
        // whatever plans are in force. Tests that count requests therefore read them before
        // calling this, and tests that planned failures or long delays clear the plans first.
        export_registrations(t.address(), http_registry_calls(), workdir.path());
        return files_under(workdir.path());
    }

    // Has to be declared before work and dir: members are initialized in the order of declaration,
    // and both of those start from its path.
    TempDir temp{"cli"};
    // The child's working folder, empty unless a run writes into it.
    fs::path work = [this] {
        // The folder is made while the member is initialized, so it exists before a test body
        // starts its first child.
        fs::create_directory(temp.path() / "work");
        return temp.path() / "work";
    }();
    // Only a name: the folder is not made here, so the program has to create it. The usage tests
    // depend on that to show that nothing was made, and the tests of dated runs check the rights
    // of the folder the program made.
    fs::path dir = temp.path() / "backup";
};

// The simplest whole path through the program; the later tests rely on the row layout and folder
// naming it establishes.
TEST_F(ExportProgram, OneAddressWritesWhatTheCoreWritesIntoAFolderOfItsOwn) {
    const auto t = terminal(12, 3);
    const Ended r = run({"--dir", utf8(dir), t->address()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const fs::path folder = dir / folder_of(t->address());
    EXPECT_EQ(fs::directory_iterator(dir)->path(), folder);
    // Both sides map names to bytes, so a file too many in the folder fails this just as a
    // differing or absent one does.
    EXPECT_EQ(files_under(folder), core_export(*t));
    // The two columns are persons and pictures, then the outcome.
    EXPECT_NE(row_of(r.out, t->address()).find("12    12  完了"), std::string::npos) << r.out;
    // Not a console: one plain line as the terminal ends.
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    // Checked as a prefix: what follows the last "、" is left open.
    EXPECT_TRUE(r.err.starts_with(t->address() + ": 完了（12 人、写真 12 枚、")) << r.err;
}

TEST_F(ExportProgram, WithoutDirTheFoldersGoIntoTheWorkingFolder) {
    const auto t = terminal(2, 4);
    const Ended r = run({t->address()});
    ASSERT_EQ(r.status, 0) << r.err;
    // No --dir was given, and the child's current folder is work, so the terminal's folder has to
    // appear there directly.
    EXPECT_EQ(files_under(work / folder_of(t->address())), core_export(*t));
}

// Shows two things from the simulators' records: within one terminal a request follows the reply
// before it, and the three terminals were served during overlapping times.
TEST_F(ExportProgram, ThreeTerminalsAtOnceEachOneRequestAtATime) {
    std::vector<std::unique_ptr<TerminalSimulator>> terminals;
    for (std::uint64_t seed : {11, 12, 13}) {
        // A plan's delay adds to the terminal's own: the list reply waits 1010 ms and each of the
        // 15 details 10 ms, so an export lasts at least 1160 ms.
        terminals.push_back(terminal(15, seed, std::chrono::milliseconds(10)));
        // Each exchange lasts well beyond the few hundred milliseconds a slow
        // build may take to start a worker, so that the three must overlap.
        terminals.back()->set_reply(list_path, {.delay = std::chrono::milliseconds(1000)});
    }
    const Ended r = run({"--jobs", "3", "--dir", utf8(dir), terminals[0]->address(),
                         terminals[1]->address(), terminals[2]->address()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    // The three simulators live in this process and stamp requests with the same steady clock, so
    // times from different terminals can be compared.
    std::vector<std::chrono::steady_clock::time_point> firsts, lasts;
    for (const auto& t : terminals) {
        SCOPED_TRACE(t->address());
        const auto requests = t->requests();
        // One list request and 15 details. An ASSERT, since the lines below index into the
        // records.
        ASSERT_EQ(requests.size(), 16u);
        EXPECT_EQ(requests[0].path(), list_path);
        EXPECT_EQ(requests[0].body, list_request_body());
        const sim::Registry registry = t->registry();
        // Request 0 is the list, so detail request k belongs to person k - 1: the persons are
        // asked for in the order of the list.
        for (std::size_t k = 1; k < requests.size(); ++k) {
            EXPECT_EQ(requests[k].path(), detail_path);
            EXPECT_EQ(requests[k].body, detail_request_body(registry[k - 1].person_id()));
            // Sent only once the reply before it had begun to come back.
            ASSERT_TRUE(requests[k - 1].answered);
            EXPECT_GT(requests[k].received, *requests[k - 1].answered) << k;
        }
        ASSERT_TRUE(requests.back().answered);
        // These two times bracket a terminal's export: the arrival of its list request and the
        // start of its last reply. If the latest beginning lies before the earliest end, all three
        // were under way at one moment.
        firsts.push_back(requests.front().received);
        lasts.push_back(*requests.back().answered);
    }
    // Every terminal had begun before any had its last reply.
    EXPECT_LT(*std::max_element(firsts.begin(), firsts.end()),
              *std::min_element(lasts.begin(), lasts.end()));
    for (const auto& t : terminals) {
        SCOPED_TRACE(t->address());
        // Removes the one-second list delay before core_export asks again. The recorded requests
        // were already examined above, so the extra ones do no harm.
        t->clear_replies();
        EXPECT_EQ(files_under(dir / folder_of(t->address())), core_export(*t));
    }
}

// Six terminals, four of which fail in different ways: no connection, a list reply with status
// 500, an unreadable detail reply and a list reply with status 204. The two good ones must be
// exported as if the others were not there.
TEST_F(ExportProgram, FailingTerminalsEndAloneAndTheSummaryNamesEachFailure) {
    const auto good = terminal(5, 21);
    const auto listing_fails = terminal(5, 22);
    listing_fails->set_reply(list_path, {.status = 500, .body = "oops"});
    const auto detail_breaks = terminal(5, 23);
    // The second person's detail is the broken one, so the first person's picture has already been
    // saved when the export fails.
    detail_breaks->set_detail_reply(detail_breaks->registry()[1].person_id(), {.body = "not json"});
    const auto no_content = terminal(5, 24);
    no_content->set_reply(list_path, {.status = 204});
    const auto also_good = terminal(3, 25);
    std::string unreachable;
    {
        // The simulator listens until the end of this block; afterwards the port it was given has
        // no listener, so a connection to it fails.
        const auto gone = terminal(0, 1);
        unreachable = gone->address();
    }
    // The window's standard error line for the same failure.
    const auto window_line = [](const TerminalSimulator& t) {
        // Provokes the failure in the test process and formats the caught exception, so the
        // expected line carries the exact cause the client reports and need not be written out
        // here.
        const TempDir workdir("cli-core");
        fs::create_directory(workdir.path() / "faces");
        try {
            export_registrations(t.address(), http_registry_calls(), workdir.path());
        } catch (const ExportError& e) {
            return failure_line(t.address(), e.what());
        }
        return std::string("(no failure)");
    };
    // Taken before the program runs and while the failing plans are set; the program then meets
    // the same plans at the same addresses.
    const std::string list_line = window_line(*listing_fails);
    const std::string detail_line = window_line(*detail_breaks);
    // The rehearsals above sent requests too; from here on the records hold the program's alone.
    listing_fails->clear_requests();
    detail_breaks->clear_requests();

    // Good and failing terminals are mixed, and with two jobs they may well end in another order
    // than this one. The summary must still keep it.
    const std::vector<std::string> order{good->address(),          unreachable,
                                         listing_fails->address(), detail_breaks->address(),
                                         no_content->address(),    also_good->address()};
    std::vector<std::string> args{"--jobs", "2", "--dir", utf8(dir)};
    args.insert(args.end(), order.begin(), order.end());
    const Ended r = run(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;

    EXPECT_EQ(files_under(dir / folder_of(good->address())), core_export(*good));
    EXPECT_EQ(files_under(dir / folder_of(also_good->address())), core_export(*also_good));
    const auto summary = lines_of(r.out);
    // At least a header, six rows and the total; the reasons below failed rows add further lines.
    ASSERT_GE(summary.size(), 2 + order.size());
    std::vector<std::string> rows;
    // Collects addresses in the order their rows appear. Reason lines start with blanks and cannot
    // match, and a row printed twice would make the vector longer than the order expected.
    for (const std::string& line : summary)
        for (const std::string& address : order)
            if (line.starts_with(address + " ")) rows.push_back(address);
    EXPECT_EQ(rows, order);
    // The number of persons is "-" because no list was ever received, which differs from a
    // terminal with 0 persons.
    EXPECT_NE(row_of(r.out, unreachable).find("-     0  失敗"), std::string::npos) << r.out;
    // The summary gives each failure's reason in the window's words; the
    // technical line is the standard error stream's.
    EXPECT_NE(r.out.find("\n    端末に接続できませんでした。IPアドレスと、端末の電源やネットワークを"
                         "確認してください。\n"),
              std::string::npos)
        << r.out;
    // The text searched for ends at the path, which leaves the cause that follows it open.
    EXPECT_NE(r.err.find(failure_line(unreachable, "list request to http://" + unreachable +
                                                       list_path)),
              std::string::npos)
        << r.err;
    EXPECT_NE(row_of(r.out, listing_fails->address()).find("失敗"), std::string::npos);
    EXPECT_NE(r.out.find("\n    端末がエラーを返しました（ステータス 500）。\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find(list_line + "\n"), std::string::npos) << list_line << "\n" << r.err;
    // Five persons were listed and one picture was saved before the second person's reply could
    // not be read.
    EXPECT_NE(row_of(r.out, detail_breaks->address()).find("5     1  失敗"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n    端末の応答を読み取れませんでした（2 人目）。\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find(detail_line + "\n"), std::string::npos) << detail_line << "\n" << r.err;
    // The technical wording belongs to standard error and must not leak into the summary.
    EXPECT_EQ(r.out.find("export from"), std::string::npos) << r.out;
    EXPECT_NE(row_of(r.out, no_content->address()).find("ネットワークエラー（ステータス 204）"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with("完了 2 / 6 台\n")) << r.out;

    // What the broken terminal gave before its failure stays.
    const auto kept = files_under(dir / folder_of(detail_breaks->address()));
    // out.csv and the first person's picture.
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_TRUE(kept.contains("out.csv"));
    // One line per terminal, failed or not, so six in all.
    EXPECT_EQ(lines_of(r.err).size(), order.size()) << r.err;
}

TEST_F(ExportProgram, DatedRunsEachWriteANewFolderAndLeaveTheEarlierOne) {
    const auto t = terminal(4, 31);
    const fs::path base = dir / folder_of(t->address());
    ASSERT_EQ(run({"--dated", "--dir", utf8(dir), t->address()}).status, 0);
    // Counts everything in the terminal's folder, so a stray file beside the run would show as
    // well.
    ASSERT_EQ(std::distance(fs::directory_iterator(base), {}), 1);
    const fs::path first = fs::directory_iterator(base)->path();
    const auto first_files = files_under(first);
    EXPECT_EQ(export_files(first), core_export(*t));

    // Different registrations now: a second run into the first folder would show.
    t->set_registry(sim::generate_registry({.persons = 6, .face_bytes = 1500, .seed = 32}));
    // The options come in another order than in the first run, which must make no difference.
    const Ended r = run({"--dir", utf8(dir), "--dated", t->address()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<fs::path> folders{fs::directory_iterator(base), {}};
    // Sorting puts the earlier run first even when both start within one second:
    // "2026-01-01_000000" is a prefix of "2026-01-01_000000_2" and sorts before it.
    std::sort(folders.begin(), folders.end());
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], first);
    EXPECT_EQ(files_under(first), first_files);
    EXPECT_EQ(export_files(folders[1]), core_export(*t));
    const std::regex stamp(R"(\d{4}-\d{2}-\d{2}_\d{6}(_\d+)?)");
    for (const fs::path& f : folders) EXPECT_TRUE(std::regex_match(utf8(f.filename()), stamp)) << f;
}

// Dated runs of one terminal: links to the newest earlier complete run, the
// change report, --keep, and what makes a run incomplete.
class DatedRuns : public ExportProgram {
protected:
    // Runs the program with --dated for the fixture's terminal t. Extra options go before the
    // address; for example {"--keep", "2"} gives "--dated --dir DIR --keep 2 ADDRESS".
    Ended dated_run(const std::vector<std::string>& more = {}) {
        std::vector<std::string> args{"--dated", "--dir", utf8(dir)};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(t->address());
        return run(args);
    }

    // The dated run folders, oldest first (made within one second, they
    // differ in their "_N").
    std::vector<fs::path> runs() {
        // Group 2 is the number after the second underscore, without the underscore itself; a name
        // without one leaves the group unmatched.
        const std::regex stamp(R"(\d{4}-\d{2}-\d{2}_\d{6}(_(\d+))?)");
        std::vector<std::pair<std::string, fs::path>> named;
        for (const fs::path& f : runs_in(base)) {
            std::smatch m;
            const std::string name = utf8(f.filename());
            // runs_in has already left out files and links; this skips folders with other names,
            // such as "notes".
            if (!std::regex_match(name, m, stamp)) continue;
            // A run without a suffix is the first of its second and counts as 1.
            const std::string n = m[2].matched ? m[2].str() : "1";
            // The key is the 17 characters of date and time followed by the number padded to eight
            // digits: "2026-12-16_030000_10" becomes "2026-12-16_03000000000010", after the
            // "..._2" run, which plain name order would put last. The padding needs a suffix of at
            // most eight digits.
            named.emplace_back(name.substr(0, 17) + std::string(8 - n.size(), '0') + n, f);
        }
        std::sort(named.begin(), named.end());
        std::vector<fs::path> folders;
        for (const auto& [key, f] : named) folders.push_back(f);
        return folders;
    }
    // Needs at least one run: back() on an empty vector is undefined. Tests call it after a run
    // they know has made its folder.
    fs::path newest_run() { return runs().back(); }

    // Dereferences the result of find unchecked, so the person's record must have a string
    // "userId".
    static std::string user_id(const sim::Person& p) {
        return p.record.find("userId")->as_string();
    }
    // Builds the path from char8_t so that the name's bytes are read as UTF-8 whatever the
    // system's narrow encoding is; the names contain Japanese characters.
    static fs::path picture(const fs::path& run, const sim::Person& p) {
        const std::string name = face_file_name(user_id(p), p.detail.find("name")->as_string());
        return run / "faces" / fs::path(std::u8string(name.begin(), name.end()));
    }
    // The bare name as the change report and the program's messages print it, where picture gives
    // the whole path on disk.
    static std::string picture_name(const sim::Person& p) {
        return face_file_name(user_id(p), p.detail.find("name")->as_string());
    }
    // Changes a member the object already has. A name it does not have leaves the object as it was
    // and is not reported.
    static void set_member(json::Value& object, const std::string& name, json::Value value) {
        for (auto& [member, v] : object.as_object())
            if (member == name) v = value;
    }
    // The person's first face becomes that of `other`; the name stays.
    static void replace_face(sim::Person& p, const sim::Person& other) {
        // Both halves have to change together: the detail is what the simulator serves, while
        // faces holds the bytes the tests compare saved pictures with.
        set_member(p.detail, "faces", *other.detail.find("faces"));
        p.faces = other.faces;
    }
    // The earlier run's folder name is part of the report's name, so the caller also states which
    // run the report must have been compared with.
    static std::string report_of(const fs::path& run, const fs::path& earlier) {
        return read_file(run / ("changes-since-" + utf8(earlier.filename()) + ".csv"));
    }

    // Must stay ahead of registry and base, whose initializers call it.
    std::unique_ptr<TerminalSimulator> t = terminal(5, 71);
    // A copy of what the terminal served at first. It stays the same after set_registry, so tests
    // can compare with it or restore it.
    const sim::Registry registry = t->registry();
    const fs::path base = dir / folder_of(t->address());
};

// What --verify names as the remedy below a run with a damaged picture.
constexpr const char* remedy_line =
    "    対処: brinmoor-export --repair で、ほかの回にある同じ内容の健全なファイルから直します。"
    "どの回にもなければ、先に --dated --fresh で端末から新しく保存します";

// The byte order mark and the column names, ended by CRLF. A report equal to this text alone says
// that nothing changed.
constexpr const char* report_header = "\xEF\xBB\xBF変更,personId,userId,写真\r\n";

// The runs share pictures through hard links, so an unchanged one takes space once, yet deleting
// the older run must leave the newer one complete.
TEST_F(DatedRuns, UnchangedPicturesAreLinksAndEachRunStaysWholeAlone) {
    // A failed stat gives 0, which cannot pass for the 0700 expected below.
    const auto mode_of = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    // Read before the first run, so that a change the program made to the existing parent folder
    // would show.
    const unsigned parent_mode = mode_of(temp.path());
    const Ended first = dated_run();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_TRUE(row_of(first.out, t->address()).ends_with("  初回")) << first.out;
    const fs::path run1 = newest_run();
    EXPECT_EQ(export_files(run1), core_export(*t));
    expect_manifest_holds(run1);
    // Personal data: each folder the run made is the account's alone; the
    // folder that was there keeps its rights.
    if (!windows_program()) {
        for (const fs::path& made : {dir, base, run1, run1 / "faces"}) {
            SCOPED_TRACE(utf8(made));
            EXPECT_EQ(mode_of(made), 0700u);
        }
        EXPECT_EQ(mode_of(temp.path()), parent_mode);
    }

    const Ended second = dated_run();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    // The counts are persons added, persons removed and pictures changed. The minus is U+2212, not
    // the ASCII hyphen.
    EXPECT_TRUE(row_of(second.out, t->address()).ends_with("+0 \u22120 写真 0")) << second.out;
    const fs::path run2 = newest_run();
    ASSERT_NE(run2, run1);
    for (const sim::Person& p : registry) expect_linked(picture(run2, p), picture(run1, p), true);
    EXPECT_EQ(report_of(run2, run1), report_header);

    const auto whole = core_export(*t);
    // A hard link keeps the data as long as one name is left, so run2 must survive this. A
    // symbolic link into run1 would now lead nowhere.
    fs::remove_all(run1);
    EXPECT_EQ(export_files(run2), whole);
    expect_manifest_holds(run2);
}

// Makes one change of each kind at once and compares the whole report, so a missing, extra or
// misplaced line fails.
TEST_F(DatedRuns, ChangesGiveExactlyTheirLinesAndNeverTouchAnEarlierFile) {
    ASSERT_EQ(dated_run().status, 0);
    ASSERT_EQ(dated_run().status, 0);
    const std::vector<fs::path> earlier = runs();
    ASSERT_EQ(earlier.size(), 2u);

    // One person added, one removed, one picture replaced.
    const sim::Registry others =
        sim::generate_registry({.persons = 2, .face_bytes = 1500, .seed = 72});
    sim::Registry changed = registry;
    sim::Person added = others[0];
    // A fixed userId, since the expected report line below contains it literally.
    set_member(added.record, "userId", "2001");
    // Copied, not referenced, because the erase on the next line would make a reference stand for
    // the next person.
    const sim::Person removed = changed[1];
    changed.erase(changed.begin() + 1);
    // After the removal the positions hold the old persons 0, 2, 3 and 4, and the new person comes
    // last at index 4.
    changed.push_back(added);
    replace_face(changed[1], others[1]);  // registry[2] before the removal
    // Taken after the push_back, which may move the vector's elements and leave an earlier
    // reference dangling.
    const sim::Person& replaced = changed[1];
    ASSERT_NE(replaced.faces.front(), registry[2].faces.front());
    t->set_registry(changed);

    const Ended third = dated_run();
    ASSERT_EQ(third.status, 0) << third.out << third.err;
    // The 3 counts pictures: one added, one removed and one replaced.
    EXPECT_TRUE(row_of(third.out, t->address()).ends_with("+1 \u22121 写真 3")) << third.out;
    const fs::path run3 = newest_run();
    // Person lines fill personId and userId and leave the picture empty; picture lines do the
    // reverse. Persons come first, then pictures.
    EXPECT_EQ(report_of(run3, earlier[1]),
              std::string(report_header) + "人物追加," + added.person_id() + ",2001,\r\n" +
                  "人物削除," + removed.person_id() + "," + user_id(removed) + ",\r\n" +
                  "写真追加,,," + picture_name(added) + "\r\n" + "写真削除,,," +
                  picture_name(removed) + "\r\n" + "写真差し替え,,," + picture_name(replaced) +
                  "\r\n");
    EXPECT_EQ(export_files(run3), core_export(*t));
    expect_manifest_holds(run3);

    // The replaced picture is a new file; the earlier runs' file, one file
    // linked from both, keeps its bytes.
    expect_linked(picture(run3, replaced), picture(earlier[1], replaced), false);
    // Had the program written the new picture through the existing link, both earlier runs would
    // now show the new bytes.
    for (const fs::path& run : earlier)
        EXPECT_EQ(read_file(picture(run, replaced)), registry[2].faces.front());
    EXPECT_EQ(read_file(picture(run3, replaced)), replaced.faces.front());
    // An unchanged picture is still the file the first run wrote: the second run linked to it, and
    // the third to the second's name.
    expect_linked(picture(run3, registry[0]), picture(earlier[0], registry[0]), true);
}

// The pages are the same files on every system: what matters of them here is
// that the program writes them and that their faces are whole JPEGs.
TEST_F(DatedRuns, ThePagesAreWrittenWithTheirFacesAsJpegDataUrls) {
    ASSERT_EQ(dated_run().status, 0);
    const fs::path run1 = newest_run();
    sim::Registry changed = registry;
    // Only the bytes of the third person's face change. Its name stays, so the change counts as a
    // replaced picture, not as one removed and one added.
    replace_face(changed[2], sim::generate_registry({.persons = 1, .seed = 74})[0]);
    t->set_registry(changed);
    ASSERT_EQ(dated_run().status, 0);
    const fs::path run2 = newest_run();

    const std::string page = read_file(run2 / ("changes-since-" + utf8(run1.filename()) + ".html"));
    ASSERT_NE(page.find("<section id=\"pictures-replaced\">"), std::string::npos) << page;
    std::vector<std::string> faces;
    const std::string src = "src=\"data:image/jpeg;base64,";
    // Each round moves past the prefix, decodes up to the closing quote and searches on from
    // there, so faces ends up in page order.
    for (std::size_t at = page.find(src); at != std::string::npos; at = page.find(src, at)) {
        at += src.size();
        faces.push_back(decode_base64(page.substr(at, page.find('"', at) - at)));
    }
    ASSERT_EQ(faces.size(), 2u);  // the earlier face and the new one
    for (const std::string& jpeg : faces) {
        // A JPEG starts with the marker FF D8 and the FF of the next marker, and ends with FF D9.
        // Checking both ends shows a face that was cut short.
        EXPECT_TRUE(jpeg.starts_with("\xFF\xD8\xFF")) << jpeg.size();
        EXPECT_TRUE(jpeg.ends_with("\xFF\xD9")) << jpeg.size();
    }
    EXPECT_NE(faces[0], faces[1]);
    // The first run has nothing to compare with and so no page.
    for (const auto& [name, bytes] : files_under(run1)) EXPECT_FALSE(name.ends_with(".html"));

    const std::string index = read_file(dir / "index.html");
    // The link is relative to the folder that holds index.html, with the terminal's folder and the
    // run's folder in between.
    const std::string link = "<a href=\"" + folder_of(t->address()) + "/" + utf8(run2.filename()) +
                             "/changes-since-" + utf8(run1.filename()) + ".html\">";
    EXPECT_NE(index.find(link), std::string::npos) << index;
    EXPECT_NE(index.find("<bdi>" + t->address() + "</bdi>"), std::string::npos);
}

// Follows which runs --keep counts and removes over five runs, the third of them a failure, with
// entries around them that look like runs or share their folder.
TEST_F(DatedRuns, KeepTwoAfterFiveRunsLeavesTheNewestTwoAndAllItDidNotMake) {
    // What --keep must leave alone: a folder of another name, a file and a
    // link with the names of runs, and the folder that link leads to.
    const fs::path outside = temp.path() / "outside";
    fs::create_directories(outside);
    write_file(outside / "keep.txt", "mine");
    fs::create_directories(base / "notes");
    write_file(base / "notes" / "x.txt", "notes");
    // The year 2000 makes this file and the link below look older than any real run, so a cleanup
    // that went by name alone would delete them first.
    write_file(base / "2000-01-02_000000", "a file");
    fs::create_directory_symlink(outside, base / "2000-01-01_000000");

    ASSERT_EQ(dated_run({"--keep", "2"}).status, 0);
    ASSERT_EQ(dated_run({"--keep", "2"}).status, 0);
    const fs::path run2 = newest_run();

    // A failed run, with a picture that differs from the runs before it.
    sim::Registry changed = registry;
    // The first person's picture changes and the second person's reply fails, so the failed run
    // holds a picture unlike the one in run2.
    replace_face(changed[0], sim::generate_registry({.persons = 1, .seed = 73})[0]);
    t->set_registry(changed);
    t->set_detail_reply(registry[1].person_id(), {.body = "not json"});
    const Ended failed = dated_run({"--keep", "2"});
    EXPECT_EQ(failed.status, 1) << failed.out;
    EXPECT_TRUE(row_of(failed.out, t->address()).ends_with("  -")) << failed.out;
    const fs::path run3 = newest_run();
    EXPECT_FALSE(fs::exists(run3 / "run-complete.json"));

    // The next run links to the last complete one, not to the failed one.
    t->clear_replies();
    // With the first registry served again, the picture matches run2's once more; linking to the
    // failed run would give the wrong bytes.
    t->set_registry(registry);
    ASSERT_EQ(dated_run({"--keep", "2"}).status, 0);
    const fs::path run4 = newest_run();
    expect_linked(picture(run4, registry[0]), picture(run2, registry[0]), true);
    EXPECT_EQ(report_of(run4, run2), report_header);
    // The failed run is newer than the oldest kept one: it stays for now.
    EXPECT_EQ(runs(), (std::vector<fs::path>{run2, run3, run4}));

    ASSERT_EQ(dated_run({"--keep", "2"}).status, 0);
    const fs::path run5 = newest_run();
    // Now run4 and run5 are the two kept. run2 falls out as the third complete run, and run3 goes
    // because it is older than the oldest kept one.
    EXPECT_EQ(runs(), (std::vector<fs::path>{run4, run5}));
    EXPECT_EQ(export_files(run5), core_export(*t));
    EXPECT_EQ(read_file(outside / "keep.txt"), "mine");
    EXPECT_TRUE(fs::is_symlink(base / "2000-01-01_000000"));
    EXPECT_EQ(read_file(base / "notes" / "x.txt"), "notes");
    EXPECT_EQ(read_file(base / "2000-01-02_000000"), "a file");
}

// A run killed halfway holds no lock any more: the next run starts, and its
// --keep removes the dead run's folder.
TEST_F(DatedRuns, AKilledRunIsIncompleteAndTheNextRunRemovesIt) {
    ASSERT_EQ(dated_run().status, 0);
    const fs::path run1 = newest_run();
    // The reply to the fourth person is held back for three seconds, which gives the test time to
    // kill the program between two pictures.
    t->set_detail_reply(registry[3].person_id(), {.delay = std::chrono::milliseconds(3000)});
    t->clear_requests();
    {
        Child child({"--dated", "--dir", utf8(dir), t->address()}, work, temp.path());
        // Looks for the request itself, which is recorded on arrival and not when its delayed
        // reply goes out.
        const auto asked_for_fourth = [&] {
            for (const auto& q : t->requests())
                if (q.body == detail_request_body(registry[3].person_id())) return true;
            return false;
        };
        while (!asked_for_fourth()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // SIGKILL cannot be caught, so the program gets no chance to tidy up or to release
        // anything itself.
        child.signal(SIGKILL);
        child.wait();
    }
    const fs::path killed = newest_run();
    ASSERT_NE(killed, run1);
    EXPECT_TRUE(fs::exists(killed / "out.csv"));
    EXPECT_FALSE(fs::exists(killed / "run-complete.json"));

    // Without this the next run would wait three seconds at the same person.
    t->clear_replies();
    const Ended next = dated_run({"--keep", "1"});
    ASSERT_EQ(next.status, 0) << next.out << next.err;
    const fs::path run3 = newest_run();
    // The comparison is with run1, the last complete run, although the killed one is newer. With
    // --keep 1 both then go, and run3 has to be whole without them.
    EXPECT_EQ(report_of(run3, run1), report_header);
    EXPECT_EQ(runs(), std::vector<fs::path>{run3});
    EXPECT_EQ(export_files(run3), core_export(*t));
}

// Bytes of the files of these runs that their manifests list, each file once
// however many names it has.
std::uint64_t listed_bytes_once(const std::vector<fs::path>& runs) {
    // A device and inode number together identify a file, whichever of its names led to it.
    std::set<std::pair<dev_t, ino_t>> seen;
    std::uint64_t bytes = 0;
    for (const fs::path& run : runs)
        for (const auto& entry : fs::recursive_directory_iterator(run)) {
            const std::string name = utf8(entry.path().filename());
            // lstat looks at the entry itself, so a symbolic link is not a regular file here and
            // is skipped, as --verify is expected to do.
            struct stat st {};
            if (name == "SHA256SUMS" || name == "run-complete.json" ||
                ::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            // insert reports true at the first sight of a file alone: a picture of 1500 bytes
            // linked in two runs adds 1500, not 3000.
            if (seen.insert({st.st_dev, st.st_ino}).second) bytes += st.st_size;
        }
    return bytes;
}

// Sets a comma before every third digit from the right. For 1234567 the first goes in at 4
// ("1234,567"), the next at 1 ("1,234,567"), and the loop ends; 999 is left as it is.
std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
    return digits;
}

TEST_F(DatedRuns, VerifyFindsUntouchedRunsIntactAndReadsALinkedPictureOnce) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(dated_run().status, 0);
    const std::vector<fs::path> made = runs();
    // The oldest as a run made before manifests.
    fs::remove(made[0] / "SHA256SUMS");
    // Taken after the manifest was removed, so the comparison at the end shows changes by --verify
    // alone.
    const auto before = files_under(dir);
    t->clear_requests();

    const Ended r = run({"--verify", "--dir", utf8(dir)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto label = [&](const fs::path& run) {
        return folder_of(t->address()) + "/" + utf8(run.filename());
    };
    // Two files are not counted: the manifest and the mark of completion, neither of which the
    // manifest lists.
    const auto listed = [](const fs::path& run) { return files_under(run).size() - 2; };
    const std::vector<std::string> lines = lines_of(r.out);
    // Three runs, the terminal's newest complete run and the total.
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[0], label(made[0]) + ": 検証不可（SHA256SUMS がありません）");
    EXPECT_EQ(lines[1],
              label(made[1]) + ": 正常（" + std::to_string(listed(made[1])) + " ファイル）");
    EXPECT_EQ(lines[2],
              label(made[2]) + ": 正常（" + std::to_string(listed(made[2])) + " ファイル）");
    // Rebuilds the printed time from the folder name: "2026-12-16_030000" gives "2026-12-16
    // 03:00:00".
    const std::string start = utf8(made[2].filename());
    EXPECT_TRUE(lines[3].starts_with(folder_of(t->address()) + ": 最新の完了 " +
                                     start.substr(0, 10) + " " + start.substr(11, 2) + ":" +
                                     start.substr(13, 2) + ":" + start.substr(15, 2) + "（"))
        << lines[3];
    // The pictures linked between the two runs are read once.
    EXPECT_EQ(lines[4], "検証 2 回（正常 2、損傷 0）、検証不可 1 回、読み取り " +
                            grouped(listed_bytes_once({made[1], made[2]})) + " バイト");
    // Redirected: one line per run as it is verified.
    EXPECT_EQ(lines_of(r.err), std::vector<std::string>(lines.begin(), lines.begin() + 3)) << r.err;
    // --verify must leave the folder as it was, without a new report or page, and must not contact
    // the terminal.
    EXPECT_EQ(files_under(dir), before);
    EXPECT_TRUE(t->requests().empty());
}

TEST_F(DatedRuns, VerifyNamesExactlyThePicturesChangedDeletedAndAdded) {
    ASSERT_EQ(dated_run().status, 0);
    ASSERT_EQ(dated_run().status, 0);
    const std::vector<fs::path> made = runs();
    // One byte changed, saved as a new file as programs save a picture, so
    // the earlier run's file, once linked, keeps its bytes.
    const fs::path changed = picture(made[1], registry[0]);
    std::string bytes = read_file(changed);
    // Flipping one bit keeps the size, so the change can be found by the digest but not by the
    // length.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
    // Removing the name first cuts the link to the earlier run. Writing into the existing file
    // would damage both runs, and the first would no longer be reported as sound.
    fs::remove(changed);
    write_file(changed, bytes);
    fs::remove(picture(made[1], registry[3]));
    write_file(made[1] / "faces" / "9999_追加.jpg", "added");

    const Ended r = run({"--verify", "--dir", utf8(dir), t->address()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string name = folder_of(t->address());
    const std::vector<std::string> lines = lines_of(r.out);
    // One line for the sound run, five for the damaged one, then the newest complete run and the
    // total.
    ASSERT_EQ(lines.size(), 8u) << r.out;
    EXPECT_TRUE(lines[0].starts_with(name + "/" + utf8(made[0].filename()) + ": 正常（"))
        << lines[0];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 6),
              (std::vector<std::string>{name + "/" + utf8(made[1].filename()) +
                                            ": 損傷（欠落 1、変更 1、マニフェスト外 1）",
                                        "    欠落: faces/" + picture_name(registry[3]),
                                        "    変更: faces/" + picture_name(registry[0]),
                                        "    マニフェスト外: faces/9999_追加.jpg",
                                        remedy_line}))
        << r.out;
    // Here the terminal is named by the address given on the command line; without addresses the
    // same line starts with the folder name.
    EXPECT_TRUE(lines[6].starts_with(t->address() + ": 最新の完了 ")) << lines[6];
    EXPECT_TRUE(lines[7].starts_with("検証 2 回（正常 1、損傷 1）、検証不可 0 回、")) << lines[7];
}

TEST_F(DatedRuns, VerifyReportsALinkInTheBackupAndNeverFollowsIt) {
    ASSERT_EQ(dated_run().status, 0);
    ASSERT_EQ(dated_run().status, 0);
    const std::vector<fs::path> made = runs();
    // Elsewhere: a copy of a complete run, and a file that no check may read.
    const fs::path outside = temp.path() / "outside";
    fs::create_directories(outside);
    // The copy is a complete, sound run. A program that followed the link would report it as
    // intact and not as a link.
    fs::copy(made[0], outside / "run", fs::copy_options::recursive);
    // Its size is part of the check: if the program read it, 50,000 more bytes would appear in the
    // total below.
    write_file(outside / "secret.jpg", std::string(50000, 's'));
    // The older run becomes a link to the copy; a picture of the newer one a
    // link to the secret. Wine shows a Windows program a Unix link to a file
    // as that file itself (Windows's own links are reparse points, refused as
    // the run's link is), so that one is for the Linux build alone.
    fs::remove_all(made[0]);
    fs::create_directory_symlink(outside / "run", made[0]);
    const bool picture_link = !windows_program();
    const fs::path linked = picture(made[1], registry[2]);
    if (picture_link) {
        fs::remove(linked);
        fs::create_symlink(outside / "secret.jpg", linked);
    }

    const Ended r = run({"--verify", "--dir", utf8(dir)});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string name = folder_of(t->address());
    // The linked run is refused as a whole, and its line is the same on both systems.
    std::vector<std::string> expected{name + "/" + utf8(made[0].filename()) +
                                      ": 損傷（フォルダではなくリンクです。たどりません）"};
    if (picture_link) {
        expected.push_back(name + "/" + utf8(made[1].filename()) + ": 損傷（読めない 1）");
        expected.push_back("    読めない: faces/" + picture_name(registry[2]) +
                           "（普通のファイルではありません。たどりません）");
    } else {
        expected.push_back(name + "/" + utf8(made[1].filename()) + ": 正常（" +
                           std::to_string(files_under(made[1]).size() - 2) + " ファイル）");
    }
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), expected.size() + 2) << r.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
    // Only the newer run's own files were read.
    EXPECT_EQ(lines.back(), "検証 2 回（正常 " + std::string(picture_link ? "0" : "1") + "、損傷 " +
                                (picture_link ? "2" : "1") + "）、検証不可 0 回、読み取り " +
                                grouped(listed_bytes_once({made[1]})) + " バイト");
    EXPECT_EQ(read_file(outside / "secret.jpg"), std::string(50000, 's'));
}

TEST_F(DatedRuns, VerifyWithMaxAgeNamesEachTerminalWithoutARecentCompleteRun) {
    ASSERT_EQ(dated_run().status, 0);
    const auto stopped = terminal(2, 81);
    ASSERT_EQ(run({"--dated", "--dir", utf8(dir), stopped->address()}).status, 0);
    // A backup that stopped long ago: its newest complete run is from 2020.
    const fs::path stopped_base = dir / folder_of(stopped->address());
    // Renaming the folder is enough to make the backup old: its files and their times stay as they
    // were, so the age has to come from the name.
    fs::rename(runs_in(stopped_base).at(0), stopped_base / "2020-01-01_030000");
    // Picks the program's own messages out of standard error, where the progress lines per run
    // appear without this prefix.
    const auto named = [](const Ended& r) {
        std::vector<std::string> names;
        for (const std::string& line : lines_of(r.err))
            if (line.starts_with("brinmoor-export: ")) names.push_back(line);
        return names;
    };

    const Ended all = run({"--verify", "--dir", utf8(dir), "--max-age", "36"});
    EXPECT_EQ(all.status, 1) << all.out << all.err;
    const std::vector<std::string> stale = named(all);
    ASSERT_EQ(stale.size(), 1u) << all.err;
    EXPECT_TRUE(stale[0].starts_with("brinmoor-export: " + folder_of(stopped->address()) +
                                     ": 最新の完了した書き出しは "))
        << stale[0];
    EXPECT_TRUE(stale[0].ends_with(" 時間前です（--max-age 36）")) << stale[0];
    // Without --max-age an old backup is no failure as long as its runs are intact.
    EXPECT_EQ(run({"--verify", "--dir", utf8(dir)}).status, 0);

    // Given addresses, one of them never backed up; --from as for an export.
    const fs::path list = temp.path() / "terminals.txt";
    write_file(list, t->address() + "\n");
    // Also covers the "--max-age=36" spelling, and an address with no folder in the backup.
    const Ended given =
        run({"--verify", "--dir", utf8(dir), "--max-age=36", "--from", utf8(list), "127.0.0.1:9"});
    EXPECT_EQ(given.status, 1) << given.out << given.err;
    EXPECT_EQ(named(given),
              (std::vector<std::string>{
                  "brinmoor-export: 127.0.0.1:9: 完了した書き出しがありません（--max-age 36）"}))
        << given.err;
    // The command line's addresses first, then the file's.
    EXPECT_TRUE(given.out.starts_with(
        "127.0.0.1:9: 完了した書き出しがありません（フォルダがありません）\n" +
        folder_of(t->address()) + "/"))
        << given.out;
    // The outdated terminal is not in the list, so it is not judged and the run succeeds.
    EXPECT_EQ(run({"--verify", "--dir", utf8(dir), "--max-age", "36", "--from", utf8(list)}).status,
              0);
}

// "2026-12-16 03:00:00" of a run folder's name.
std::string start_label(const fs::path& run) {
    // A suffix such as "_2" is ignored; the name must have at least the 17 characters of date and
    // time.
    const std::string name = utf8(run.filename());
    return name.substr(0, 10) + " " + name.substr(11, 2) + ":" + name.substr(13, 2) + ":" +
           name.substr(15, 2);
}

// A run paused halfway, as a slow night or a stopped machine leaves it: a
// second run of its terminal does not start it and touches nothing of the
// paused run, --verify and index.html show it as in progress, and the paused
// run, continued, completes.
TEST_F(DatedRuns, ARunInProgressIsLeftAloneAndASecondRunOfItsTerminalRefused) {
    // With 41 requests of at least 10 ms each, an export lasts over 400 ms, long enough to be
    // stopped in the middle.
    const auto slow = terminal(40, 91, std::chrono::milliseconds(10));
    const auto other = terminal(3, 92);
    const fs::path slow_base = dir / folder_of(slow->address());
    ASSERT_EQ(run({"--dated", "--dir", utf8(dir), slow->address()}).status, 0);
    const fs::path earlier = runs_in(slow_base).back();
    slow->clear_requests();
    Child paused({"--dated", "--dir", utf8(dir), slow->address()}, work, temp.path());
    while (slow->requests().size() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // SIGSTOP freezes the process without ending it: it sends nothing more, yet still holds
    // whatever marks its run as in progress. The files and requests counted next therefore stay
    // fixed until SIGCONT.
    paused.signal(SIGSTOP);
    const fs::path running = runs_in(slow_base).back();
    ASSERT_NE(running, earlier);
    const auto held = files_under(running);
    const std::size_t asked = slow->requests().size();

    // --keep 1 is given on purpose: a refused terminal must not have its runs cleaned up either,
    // so both folders are checked below. The second address shows that the refusal stops one
    // terminal and not the whole program.
    const Ended second =
        run({"--dated", "--keep", "1", "--dir", utf8(dir), slow->address(), other->address()});
    EXPECT_EQ(second.status, 1) << second.out << second.err;
    const std::string refusal = slow->address() + ": 始めませんでした。この端末の別のバックアップが " +
                                start_label(running) + " から実行中です";
    EXPECT_NE(second.err.find(refusal + "\n"), std::string::npos) << second.err;
    EXPECT_NE(row_of(second.out, slow->address()).find("開始せず"), std::string::npos) << second.out;
    // The summary repeats the reason without the address: size() + 2 skips the address, its colon
    // and the blank.
    EXPECT_NE(second.out.find("\n    " + refusal.substr(slow->address().size() + 2) + "\n"),
              std::string::npos)
        << second.out;
    EXPECT_TRUE(second.out.ends_with("完了 1 / 2 台\n")) << second.out;
    EXPECT_EQ(export_files(runs_in(dir / folder_of(other->address())).back()), core_export(*other));
    // The refusal came before any request to the terminal, and the paused run's files are
    // untouched.
    EXPECT_EQ(slow->requests().size(), asked);
    EXPECT_EQ(runs_in(slow_base), (std::vector<fs::path>{earlier, running}));
    EXPECT_EQ(files_under(running), held);

    const std::string index = read_file(dir / "index.html");
    EXPECT_NE(index.find("<bdi>" + slow->address() + "</bdi>"), std::string::npos) << index;
    EXPECT_NE(index.find("実行中 <time>" + start_label(running) + "</time> から"),
              std::string::npos)
        << index;

    const Ended verify = run({"--verify", "--dir", utf8(dir)});
    // A run in progress is neither damage nor an error; it gets a count of its own in the last
    // line.
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("\n" + folder_of(slow->address()) + "/" + utf8(running.filename()) +
                              ": 実行中（" + start_label(running) + " から。読みません）\n"),
              std::string::npos)
        << verify.out;
    EXPECT_NE(verify.out.find("、検証不可 0 回、実行中 1 回、読み取り "), std::string::npos)
        << verify.out;
    EXPECT_EQ(files_under(running), held);

    paused.signal(SIGCONT);
    const Ended continued = paused.wait();
    EXPECT_EQ(continued.status, 0) << continued.out << continued.err;
    EXPECT_TRUE(fs::exists(running / "run-complete.json"));
    // The lock file goes once the run is complete, so it does not appear among the exported files
    // compared next.
    EXPECT_FALSE(fs::exists(running / "run.lock"));
    EXPECT_EQ(export_files(running), core_export(*slow));
}

// Silent corruption: one byte of the picture flipped in place and its times
// put back, so that its recorded size and time still stand.
void damage_in_place(const fs::path& picture) {
    // Remembered first, because the write below changes it.
    const auto modified = fs::last_write_time(picture);
    // The picture must not be empty, as its middle byte is the one changed.
    std::string bytes = read_file(picture);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
    {
        // Opening for both reading and writing keeps the contents and the same file, so each run
        // linked to it sees the damage. Opening for output alone would empty it first. The block
        // closes the stream before the time is put back; a later flush would set a new time again.
        std::fstream file(picture, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(bytes.size() / 2));
        file.put(bytes[bytes.size() / 2]);
    }
    fs::last_write_time(picture, modified);
}

// --fresh must find damage that size and time do not reveal, take the terminal's bytes for that
// picture and still link the others. The older run stays damaged.
TEST_F(DatedRuns, FreshWritesADamagedPictureAnewAndVerifyNamesOnlyTheDamagedRun) {
    ASSERT_EQ(dated_run().status, 0);
    const fs::path run1 = newest_run();
    const sim::Person& damaged = registry[2];
    damage_in_place(picture(run1, damaged));

    const Ended fresh = dated_run({"--fresh"});
    ASSERT_EQ(fresh.status, 0) << fresh.out << fresh.err;
    const fs::path run2 = newest_run();
    EXPECT_EQ(read_file(picture(run2, damaged)), damaged.faces.front());
    // The damaged picture alone must be a separate file; linking it would carry the bad bytes into
    // the new run.
    for (const sim::Person& p : registry)
        expect_linked(picture(run2, p), picture(run1, p), p.person_id() != damaged.person_id());
    EXPECT_TRUE(row_of(fresh.out, t->address()).ends_with("+0 \u22120 写真 0 損傷修復 1"))
        << fresh.out;
    EXPECT_NE(fresh.err.find("brinmoor-export: " + t->address() + ": 前回（" +
                             utf8(run1.filename()) + "）の写真 faces/" + picture_name(damaged) +
                             " は記録と違っていた（損傷）ため、リンクせず端末から新しく保存しました\n"),
              std::string::npos)
        << fresh.err;
    // The terminal's picture did not change, so the report does not call it a replaced one but
    // gives the repair a line of its own.
    EXPECT_EQ(report_of(run2, run1), std::string(report_header) +
                                         "損傷していた前回の写真を新しく保存,,," +
                                         picture_name(damaged) + "\r\n");
    expect_manifest_holds(run2);

    const Ended verify = run({"--verify", "--dir", utf8(dir)});
    EXPECT_EQ(verify.status, 1) << verify.out;
    const std::vector<std::string> lines = lines_of(verify.out);
    // Three lines for the damaged run, one for the sound one, then the newest complete run and the
    // total.
    ASSERT_EQ(lines.size(), 6u) << verify.out;
    const std::string name = folder_of(t->address());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{name + "/" + utf8(run1.filename()) + ": 損傷（変更 1）",
                                        "    変更: faces/" + picture_name(damaged), remedy_line}));
    EXPECT_TRUE(lines[3].starts_with(name + "/" + utf8(run2.filename()) + ": 正常（")) << lines[3];
}

// Without --fresh each run reads back its share: within seven runs every
// damaged picture has been found and written anew, each once.
TEST_F(DatedRuns, WithoutFreshTheNextSevenRunsWriteEveryDamagedPictureAnew) {
    ASSERT_EQ(dated_run().status, 0);
    // All five persons' pictures in the one existing run are damaged, so no sound copy is left on
    // disk and the right bytes can come from the terminal alone.
    for (const sim::Person& p : registry) damage_in_place(picture(newest_run(), p));
    std::size_t healed = 0;
    for (int night = 0; night < 7; ++night) {
        const Ended r = dated_run();
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string row = row_of(r.out, t->address());
        // The row has this label when the run wrote damaged pictures anew; stoul reads the number
        // after it. A row without it adds nothing.
        if (const std::size_t at = row.find("損傷修復 "); at != std::string::npos)
            healed += std::stoul(row.substr(at + std::string("損傷修復 ").size()));
    }
    // A sum over the seven runs: a picture written anew twice would make it larger than five, one
    // never found smaller.
    EXPECT_EQ(healed, registry.size());
    const fs::path last = newest_run();
    EXPECT_EQ(export_files(last), core_export(*t));
    expect_manifest_holds(last);
}

// The marks and manifests of runs, byte for byte.
std::map<fs::path, std::string> records_of(const std::vector<fs::path>& runs) {
    // Keyed by full path, so one comparison before and after covers all the runs. Repair must
    // restore the recorded contents and not adjust the records to the damage.
    std::map<fs::path, std::string> records;
    for (const fs::path& run : runs)
        for (const char* name : {"SHA256SUMS", "run-complete.json"})
            records[run / name] = read_file(run / name);
    return records;
}

// A picture damaged in three nights that share it through a link, and written
// anew by a fourth: --repair heals it in each of the three from the fourth's
// file, sending nothing, and --verify then finds every run sound.
TEST_F(DatedRuns, RepairHealsAPictureDamagedInThreeLinkedRunsFromTheFourth) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(dated_run().status, 0);
    const sim::Person& damaged = registry[1];
    // The three runs share one file, so damaging it through the newest run damages it in all
    // three.
    damage_in_place(picture(newest_run(), damaged));
    const Ended fresh = dated_run({"--fresh"});
    ASSERT_EQ(fresh.status, 0) << fresh.out << fresh.err;
    const std::vector<fs::path> made = runs();
    ASSERT_EQ(made.size(), 4u);
    const auto records = records_of(made);
    t->clear_requests();

    const Ended r = run({"--repair", "--dir", utf8(dir)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string name = folder_of(t->address());
    const std::vector<std::string> lines = lines_of(r.out);
    // Two lines for each of the three healed runs, one for the sound run and the total. No line on
    // the newest complete run appears here, unlike with --verify.
    ASSERT_EQ(lines.size(), 8u) << r.out;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(utf8(made[i]));
        EXPECT_EQ(lines[2 * i], name + "/" + utf8(made[i].filename()) + ": 修復しました（1 ファイル）");
        EXPECT_EQ(lines[2 * i + 1], "    修復: faces/" + picture_name(damaged) + "（" +
                                        utf8(made[3].filename()) + " のファイルへのハードリンク）");
        EXPECT_EQ(read_file(picture(made[i], damaged)), damaged.faces.front());
        // The damaged file is replaced by a link to the sound one, so afterwards the four runs
        // share a single file again.
        expect_linked(picture(made[i], damaged), picture(made[3], damaged), true);
        expect_manifest_holds(made[i]);
    }
    EXPECT_TRUE(lines[6].starts_with(name + "/" + utf8(made[3].filename()) + ": 正常（")) << lines[6];
    EXPECT_EQ(lines[7], "修復 3 ファイル、修復できない 0 ファイル、確認 4 回");
    EXPECT_EQ(records_of(made), records);
    EXPECT_TRUE(t->requests().empty());

    const Ended verify = run({"--verify", "--dir", utf8(dir)});
    EXPECT_EQ(verify.status, 0) << verify.out;
}

// Damage that no run holds a sound copy of: named with the remedy, exit 1,
// and nothing written anywhere.
TEST_F(DatedRuns, RepairWithoutASoundCopyNamesThePictureAndWritesNothing) {
    ASSERT_EQ(dated_run().status, 0);
    const sim::Person& damaged = registry[3];
    damage_in_place(picture(newest_run(), damaged));
    // Taken after the damage, so the comparison at the end shows that a failed repair leaves even
    // the damaged file as it is.
    const auto before = files_under(dir);

    const Ended r = run({"--repair", "--dir", utf8(dir), t->address()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{
                  folder_of(t->address()) + "/" + utf8(newest_run().filename()) +
                      ": 損傷が残っています（修復 0、修復できない 1）",
                  "    修復できません: faces/" + picture_name(damaged) +
                      "（同じ内容の健全なファイルがどの回にもありません）",
                  "    対処: brinmoor-export --dated --fresh で端末から写真を新しく保存してから、"
                  "もう一度 --repair を実行します",
                  "修復 0 ファイル、修復できない 1 ファイル、確認 1 回"}));
    EXPECT_EQ(files_under(dir), before);
}

// The window's words for a failure, on the fleet's page with the technical
// line beneath, and in the summary: the real client against simulators.
TEST_F(ExportProgram, UnreachableAndStalledTerminalsGiveTheWindowsReasonOnThePageAndInTheSummary) {
    const auto stalled = terminal(3, 93);
    // Two seconds against the client's 300 ms limit below, so the client gives up long before the
    // reply.
    stalled->set_reply(list_path, {.delay = std::chrono::milliseconds(2000)});
    std::string unreachable;
    {
        const auto gone = terminal(0, 1);
        unreachable = gone->address();
    }
    // Calls the fleet functions directly and not the program, so that the short time limit can be
    // passed in.
    const auto terminals = fleet::prepare_folders(
        {{unreachable, "コマンドライン"}, {stalled->address(), "コマンドライン"}}, dir,
        std::string("2026-12-17_030000"));
    const auto reports = fleet::export_fleet(terminals, http_registry_calls(std::chrono::milliseconds(300)),
                                           2, never_cancelled());
    const std::string summary = cli::summary_table(reports, true);
    // Writes the index.html read on the next line, so it has to come after the export has ended.
    fleet::finish_dated_fleet(terminals, reports, dir, std::time(nullptr));
    const std::string index = read_file(dir / "index.html");

    const struct {
        std::string address, reason;
    } cases[] = {
        {unreachable,
         "端末に接続できませんでした。IPアドレスと、端末の電源やネットワークを確認してください。"},
        {stalled->address(), "端末からの応答が0.3秒間途絶えました。"},
    };
    // The reports come in the order of the addresses given to prepare_folders, so the index links
    // a case to its report.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].address);
        EXPECT_EQ(reports[i].outcome, fleet::TerminalReport::Outcome::Failed);
        EXPECT_NE(summary.find("\n    " + cases[i].reason + "\n"), std::string::npos) << summary;
        EXPECT_NE(index.find("<div class=\"reason\"><bdi>" + cases[i].reason +
                             "</bdi></div><div class=\"detail\"><bdi>export from " +
                             cases[i].address + " failed: "),
                  std::string::npos)
            << index;
    }
}

TEST_F(ExportProgram, AddressesFromAFileAfterThoseOfTheCommandLine) {
    const auto first = terminal(2, 41), second = terminal(3, 42), third = terminal(1, 43),
               retired = terminal(1, 44);
    const fs::path list = temp.path() / "terminals.txt";
    // Mixes what an edited list may contain: a byte order mark, comments, empty lines, CRLF and
    // LF, blanks or a tab around an address, and a last line without a newline. The retired
    // terminal stands in a comment and must get no request.
    write_file(list, "\xEF\xBB\xBF# office terminals\r\n\r\n  " + second->address() + "  \r\n# " +
                         retired->address() + "\n\n\t" + third->address());
    const Ended r = run({first->address(), "--from", utf8(list), "--dir", utf8(dir)});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto summary = lines_of(r.out);
    // A header, three terminals and the total.
    ASSERT_EQ(summary.size(), 5u) << r.out;
    EXPECT_TRUE(summary[1].starts_with(first->address() + " "));
    EXPECT_TRUE(summary[2].starts_with(second->address() + " "));
    EXPECT_TRUE(summary[3].starts_with(third->address() + " "));
    for (const auto* t : {first.get(), second.get(), third.get()})
        EXPECT_EQ(files_under(dir / folder_of(t->address())), core_export(*t));
    EXPECT_TRUE(retired->requests().empty());
}

// The documented list: an address under two sites. The nightly run backs it
// up once, the fleet page names both sites, and the review puts the rows of
// either site on it.
TEST_F(ExportProgram, AnAddressUnderTwoSitesIsBackedUpOnceAndReviewedUnderEither) {
    const auto person = [](const std::string& id, const std::string& user, const std::string& name) {
        // The user number doubles as the picture's seed, so different persons get different
        // pictures; it must be numeric for stoull.
        return sim::make_person(id, user, name, {sim::make_jpeg(48, 64, std::stoull(user))});
    };
    TerminalSimulator gate({person("p1", "1001", "山田太郎"), person("p2", "1002", "佐藤花子")});
    TerminalSimulator branch({person("p3", "2001", "田中一郎")});
    const std::string g = gate.address(), b = branch.address();
    const fs::path list = temp.path() / "terminals.txt";
    // The gate's address stands under two headings, which must not make it two terminals.
    write_file(list, "[本社]\n" + g + "\n[警備]\n" + g + "\n[支店]\n" + b + "\n");

    const Ended backup = run({"--dir", utf8(dir), "--from", utf8(list), "--dated"});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err;
    EXPECT_EQ(lines_of(backup.out).size(), 4u) << backup.out;  // header, two terminals, total
    const auto requests = gate.requests();
    // One list and two details: a second backup for the second site would give six.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const auto& q) { return q.path() == list_path; }),
              1);
    const std::vector<fs::path> runs = runs_in(dir / folder_of(g));
    ASSERT_EQ(runs.size(), 1u);
    expect_manifest_holds(runs[0]);
    const std::string page = read_file(dir / "index.html");
    EXPECT_NE(page.find("<bdi>" + g + "</bdi> <span class=\"muted sites\"><bdi>本社・警備</bdi></span>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<bdi>" + b + "</bdi> <span class=\"muted sites\"><bdi>支店</bdi></span>"),
              std::string::npos);

    const fs::path roster = temp.path() / "名簿.csv";
    // The gate's two persons are spread over its two sites and must both be found on the same
    // terminal. Person 3001 is registered nowhere.
    write_file(roster,
               "userId,name,端末\r\n1001,山田太郎,本社\r\n1002,佐藤花子,警備\r\n"
               "2001,田中一郎,支店\r\n3001,新人,警備\r\n");
    const fs::path output = temp.path() / "照合";
    const Ended review = run({"--review", utf8(roster), "--dir", utf8(dir), "--from", utf8(list),
                              "--terminal-column", "端末", "--output", utf8(output)});
    // A finished review that found a difference ends with 1, here because of the one unregistered
    // person.
    ASSERT_EQ(review.status, 1) << review.out << review.err;
    // The row names the terminal by its address, although the roster named it by a site.
    EXPECT_EQ(read_file(output / "review.csv"),
              "\xEF\xBB\xBF端末,区分,userId,名簿の名前,端末の名前,personId\r\n" + g +
                  ",未登録,3001,新人,,\r\n");
}

// Wrong arguments must be noticed before anything happens: no request is sent and no folder is
// made, and the user gets one line saying what is wrong.
TEST_F(ExportProgram, UsageErrorsSendNothingAndMakeNothing) {
    const auto t = terminal(2, 51);
    const std::string a = t->address();
    // Another address that gives a's folder.
    const std::string slashed = a.substr(0, a.find(':')) + "/" + a.substr(a.find(':') + 1);
    const fs::path file = temp.path() / "a-file";
    write_file(file, "x");
    const fs::path comments = temp.path() / "comments.txt";
    write_file(comments, "# nothing yet\n\n");
    const fs::path bad_line = temp.path() / "bad.txt";
    // The bad address is on the third line: the comment before it counts, so the message must say
    // 3.
    write_file(bad_line, a + "\n# next\n192.168.1.x\n");
    // Each case pairs arguments with a part of the message. The pairs that share a folder differ
    // in characters that all become "_" in a folder name, or in letter case alone.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--frobnicate", a}, "不明なオプションです: \"--frobnicate\""},
        {{a, "--dir"}, "--dir の後に値がありません"},
        {{a, "--from"}, "--from の後に値がありません"},
        {{a, "--jobs"}, "--jobs の後に値がありません"},
        {{"--jobs", "0", a}, "--jobs には 1 以上の整数を指定してください: \"0\""},
        {{"--jobs", "-2", a}, "--jobs には 1 以上の整数を指定してください: \"-2\""},
        {{"--jobs=four", a}, "--jobs には 1 以上の整数を指定してください: \"four\""},
        {{"--from", utf8(temp.path() / "missing.txt"), a}, "missing.txt: ありません"},
        {{"--from", utf8(temp.path()), a}, "フォルダです"},
        {{}, "アドレスが指定されていません"},
        {{"--from", utf8(comments)}, "アドレスが指定されていません"},
        {{a, "127.0.0"},
         "IPv4 アドレスで始まっていないアドレスです: \"127.0.0\"（コマンドライン）"},
        {{a, "--from", utf8(bad_line)}, "\"192.168.1.x\"（" + utf8(bad_line) + " の 3 行目）"},
        {{"--dir", utf8(file), a}, "フォルダを作れません: " + utf8(file)},
        {{"--dir", utf8(file / "sub"), a}, "フォルダを作れません: " + utf8(file / "sub")},
        {{a, slashed}, "同じフォルダ " + folder_of(a) + " になります"},
        {{a + "/x:", a + "/x*"}, "同じフォルダ " + folder_of(a) + "_x_ になります"},
        {{a + ".", a + "_"}, "同じフォルダ " + folder_of(a) + "_ になります"},
        {{a + "/Door", a + "/door"}, "同じフォルダ"},
        {{"--dated", a, "--dated"}, "--dated が二度指定されています"},
        {{"--keep", "2", a}, "--keep は --dated と一緒に指定してください"},
        {{"--fresh", a}, "--fresh は --dated と一緒に指定してください"},
        {{"--dated", "--keep", "0", a}, "--keep には 1 以上の整数を指定してください: \"0\""},
        {{"--dated", "--keep=two", a}, "--keep には 1 以上の整数を指定してください: \"two\""},
        {{"--dated", a, "--keep"}, "--keep の後に値がありません"},
        {{"--dated", "--keep", "2", "--keep", "3", a}, "--keep が二度指定されています"},
        {{"--max-age", "36", a}, "--max-age は --verify か --review と一緒に指定してください"},
        {{"--verify", "--max-age", "0"}, "--max-age には 1 以上の整数を指定してください: \"0\""},
        {{"--verify", "--dated", a}, "--verify は --dated と一緒には指定できません"},
        {{"--verify", "--jobs", "2"}, "--verify は --jobs と一緒には指定できません"},
        {{"--verify", "--from", utf8(temp.path() / "missing.txt")}, "missing.txt: ありません"},
        {{"--repair", "--dated", a}, "--repair は --dated と一緒には指定できません"},
        {{"--repair", "--jobs", "2"}, "--repair は --jobs と一緒には指定できません"},
        {{"--repair", "--verify"}, "--repair は --verify と一緒には指定できません"},
        {{"--repair", "--max-age", "36"}, "--max-age は --verify か --review と一緒に指定してください"},
        {{"--repair", "--fresh"}, "--fresh は --dated と一緒に指定してください"},
        {{"--repair", "--from", utf8(temp.path() / "missing.txt")}, "missing.txt: ありません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Ended r = run(c.args);
        // 2 is kept for usage errors; a run that started and had failures ends with 1.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(r.err.starts_with("brinmoor-export: ")) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // The records are not cleared between cases, so they stay empty only if no case so far has
        // reached the terminal.
        EXPECT_TRUE(t->requests().empty());
        // Cases without --dir would write into the working folder, so it is checked for leftovers
        // too.
        EXPECT_TRUE(fs::is_empty(work));
        EXPECT_FALSE(fs::exists(dir));
    }
}

TEST_F(ExportProgram, HelpAndVersionSendNothing) {
    const Ended help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(
        help.out.starts_with("使い方: brinmoor-export [--dir DIR] [--from FILE] [--jobs N] "
                             "[--dated [--keep N] [--fresh]] ADDRESS...\n"))
        << help.out;
    EXPECT_NE(help.out.find("例:"), std::string::npos);
    const Ended version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // The version comes from a macro joined to the literal, so the test need not change with it.
    EXPECT_EQ(version.out, "brinmoor-export " BRINMOOR_VERSION "\n");
    EXPECT_TRUE(fs::is_empty(work));
}

// Ctrl+C and a stop by the system end the run the same way.
class Interrupt : public ExportProgram, public testing::WithParamInterface<int> {};

// Interrupts an export in the middle while a second terminal still waits for its turn, and checks
// the exit status, the summary and the files left behind.
TEST_P(Interrupt, CancelsAtOnceKeepsWholePicturesAndPrintsTheSummary) {
    // Windows has no SIGTERM from outside (a stop by the system ends the
    // process); wine passes it on as that end.
    if (GetParam() == SIGTERM && windows_program())
        GTEST_SKIP() << "a Windows program is ended, not signalled, by a stop from outside";
    // 201 requests of at least 20 ms take over four seconds, so the signal sent after the fifth
    // detail request arrives well before the end.
    const auto slow = terminal(200, 61, std::chrono::milliseconds(20));
    const auto waiting = terminal(3, 62);
    // With one job the second terminal cannot start before the first has ended, so it must be
    // reported as cancelled without having been contacted.
    Child child({"--jobs", "1", "--dir", utf8(dir), slow->address(), waiting->address()}, work,
                temp.path());
    const auto details_seen = [&] {
        const auto requests = slow->requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const sim::RecordedRequest& q) { return q.path() == detail_path; });
    };
    while (details_seen() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    child.signal(GetParam());
    const Ended r = child.wait();
    // 130 is 128 plus 2, the number of SIGINT, as shells report it; the program gives the same
    // status after SIGTERM.
    EXPECT_EQ(r.status, 130) << r.out << r.err;

    const std::string slow_row = row_of(r.out, slow->address());
    EXPECT_NE(slow_row.find("中止"), std::string::npos) << r.out;
    EXPECT_NE(row_of(r.out, waiting->address()).find("-     0  中止"), std::string::npos) << r.out;
    EXPECT_TRUE(waiting->requests().empty());

    // Each picture there is whole: the bytes of that person's first face.
    std::map<std::string, std::string> expected;
    for (const sim::Person& p : slow->registry())
        expected["faces/" + face_file_name(p.record.find("userId")->as_string(),
                                           p.detail.find("name")->as_string())] = p.faces.front();
    const auto files = files_under(dir / folder_of(slow->address()));
    std::size_t pictures = 0;
    for (const auto& [name, bytes] : files) {
        if (name == "out.csv") continue;
        SCOPED_TRACE(name);
        // Checked before the lookup below, since operator[] would add an empty entry for an
        // unknown name.
        ASSERT_TRUE(expected.contains(name));
        EXPECT_EQ(bytes, expected[name]);
        ++pictures;
    }
    // A detail request goes out after the previous person is done, so five seen requests mean at
    // least four pictures saved. Fewer than 200 shows that the run really was cut short.
    EXPECT_GE(pictures, 4u);
    EXPECT_LT(pictures, 200u);
    // The picture count is right-aligned to four places: 7 gets three blanks, 42 two and 120 one.
    // The number must match the files found, so the summary counts whole pictures.
    EXPECT_NE(slow_row.find("200  " +
                            std::string(pictures < 10    ? "   "
                                        : pictures < 100 ? "  "
                                                         : " ") +
                            std::to_string(pictures) + "  中止"),
              std::string::npos)
        << slow_row;
}

// Runs the test once per signal. The generator names the instances after the signals, as the
// default would number them.
INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

}  // namespace
}  // namespace brinmoor
