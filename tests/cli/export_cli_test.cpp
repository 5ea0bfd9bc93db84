// brinmoor-export run as a child process against terminal simulators on
// loopback: the files it writes, what each terminal is sent, what it prints
// and its exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../temp_dir.h"
#include "../test_files.h"
#include "export_report.h"
#include "face_image.h"
#include "registration_export.h"
#include "registry_api.h"
#include "registry_client.h"
#include "terminal_simulator.h"

namespace brinmoor {
namespace {
namespace fs = std::filesystem;
using sim::TerminalSimulator;
using test_support::read_file;
using test_support::TempDir;
using test_support::utf8;
using test_support::write_file;

struct Ended {
    // The exit status; -N when the child was ended by signal N.
    int status = -1;
    std::string out;
    std::string err;
};

// The program as a child in the working folder `cwd`, its output in files.
// Whether the program under test is the Windows build, run through wine.
bool windows_program() { return std::getenv("BRINMOOR_EXPORT_RUNNER") != nullptr; }

class Child {
public:
    Child(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& logs)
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

    fs::path out_, err_;
    pid_t pid_ = -1;
};

using test_support::files_under;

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
    return "(no row for " + address + ")";
}

std::string folder_of(const std::string& address) {
    std::string name = address;
    std::replace(name.begin(), name.end(), ':', '_');
    return name;
}

class ExportProgram : public testing::Test {
protected:
    Ended run(const std::vector<std::string>& args) {
        return Child(args, work, temp.path()).wait();
    }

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
        export_registrations(t.address(), http_registry_calls(), workdir.path());
        return files_under(workdir.path());
    }

    TempDir temp{"cli"};
    // The child's working folder, empty unless a run writes into it.
    fs::path work = [this] {
        fs::create_directory(temp.path() / "work");
        return temp.path() / "work";
    }();
    fs::path dir = temp.path() / "backup";
};

TEST_F(ExportProgram, OneAddressWritesWhatTheCoreWritesIntoAFolderOfItsOwn) {
    const auto t = terminal(12, 3);
    const Ended r = run({"--dir", utf8(dir), t->address()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const fs::path folder = dir / folder_of(t->address());
    EXPECT_EQ(fs::directory_iterator(dir)->path(), folder);
    EXPECT_EQ(files_under(folder), core_export(*t));
    EXPECT_NE(row_of(r.out, t->address()).find("12    12  完了"), std::string::npos) << r.out;
    // Not a console: one plain line as the terminal ends.
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_TRUE(r.err.starts_with(t->address() + ": 完了（12 人、写真 12 枚、")) << r.err;
}

TEST_F(ExportProgram, WithoutDirTheFoldersGoIntoTheWorkingFolder) {
    const auto t = terminal(2, 4);
    const Ended r = run({t->address()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files_under(work / folder_of(t->address())), core_export(*t));
}

TEST_F(ExportProgram, ThreeTerminalsAtOnceEachOneRequestAtATime) {
    std::vector<std::unique_ptr<TerminalSimulator>> terminals;
    for (std::uint64_t seed : {11, 12, 13}) {
        terminals.push_back(terminal(15, seed, std::chrono::milliseconds(10)));
        // Each exchange lasts well beyond the few hundred milliseconds a slow
        // build may take to start a worker, so that the three must overlap.
        terminals.back()->set_reply(list_path, {.delay = std::chrono::milliseconds(1000)});
    }
    const Ended r = run({"--jobs", "3", "--dir", utf8(dir), terminals[0]->address(),
                         terminals[1]->address(), terminals[2]->address()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    std::vector<std::chrono::steady_clock::time_point> firsts, lasts;
    for (const auto& t : terminals) {
        SCOPED_TRACE(t->address());
        const auto requests = t->requests();
        ASSERT_EQ(requests.size(), 16u);
        EXPECT_EQ(requests[0].path(), list_path);
        EXPECT_EQ(requests[0].body, list_request_body());
        const sim::Registry registry = t->registry();
        for (std::size_t k = 1; k < requests.size(); ++k) {
            EXPECT_EQ(requests[k].path(), detail_path);
            EXPECT_EQ(requests[k].body, detail_request_body(registry[k - 1].person_id()));
            // Sent only once the reply before it had begun to come back.
            ASSERT_TRUE(requests[k - 1].answered);
            EXPECT_GT(requests[k].received, *requests[k - 1].answered) << k;
        }
        ASSERT_TRUE(requests.back().answered);
        firsts.push_back(requests.front().received);
        lasts.push_back(*requests.back().answered);
    }
    // Every terminal had begun before any had its last reply.
    EXPECT_LT(*std::max_element(firsts.begin(), firsts.end()),
              *std::min_element(lasts.begin(), lasts.end()));
    for (const auto& t : terminals) {
        SCOPED_TRACE(t->address());
        t->clear_replies();
        EXPECT_EQ(files_under(dir / folder_of(t->address())), core_export(*t));
    }
}

TEST_F(ExportProgram, FailingTerminalsEndAloneAndTheSummaryNamesEachFailure) {
    const auto good = terminal(5, 21);
    const auto listing_fails = terminal(5, 22);
    listing_fails->set_reply(list_path, {.status = 500, .body = "oops"});
    const auto detail_breaks = terminal(5, 23);
    detail_breaks->set_detail_reply(detail_breaks->registry()[1].person_id(), {.body = "not json"});
    const auto no_content = terminal(5, 24);
    no_content->set_reply(list_path, {.status = 204});
    const auto also_good = terminal(3, 25);
    std::string unreachable;
    {
        const auto gone = terminal(0, 1);
        unreachable = gone->address();
    }
    // The window's standard error line for the same failure.
    const auto window_line = [](const TerminalSimulator& t) {
        const TempDir workdir("cli-core");
        fs::create_directory(workdir.path() / "faces");
        try {
            export_registrations(t.address(), http_registry_calls(), workdir.path());
        } catch (const ExportError& e) {
            return failure_line(t.address(), e.what());
        }
        return std::string("(no failure)");
    };
    const std::string list_line = window_line(*listing_fails);
    const std::string detail_line = window_line(*detail_breaks);
    listing_fails->clear_requests();
    detail_breaks->clear_requests();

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
    ASSERT_GE(summary.size(), 2 + order.size());
    std::vector<std::string> rows;
    for (const std::string& line : summary)
        for (const std::string& address : order)
            if (line.starts_with(address + " ")) rows.push_back(address);
    EXPECT_EQ(rows, order);
    EXPECT_NE(row_of(r.out, unreachable).find("-     0  失敗"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n    " + failure_line(unreachable, "list request to http://" +
                                                                  unreachable + list_path)),
              std::string::npos)
        << r.out;
    EXPECT_NE(row_of(r.out, listing_fails->address()).find("失敗"), std::string::npos);
    EXPECT_NE(r.out.find("\n    " + list_line + "\n"), std::string::npos) << list_line << "\n"
                                                                          << r.out;
    EXPECT_NE(row_of(r.out, detail_breaks->address()).find("5     1  失敗"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n    " + detail_line + "\n"), std::string::npos) << detail_line << "\n"
                                                                            << r.out;
    EXPECT_NE(row_of(r.out, no_content->address()).find("ネットワークエラー（ステータス 204）"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with("完了 2 / 6 台\n")) << r.out;

    // What the broken terminal gave before its failure stays.
    const auto kept = files_under(dir / folder_of(detail_breaks->address()));
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_TRUE(kept.contains("out.csv"));
    EXPECT_EQ(lines_of(r.err).size(), order.size()) << r.err;
}

TEST_F(ExportProgram, DatedRunsEachWriteANewFolderAndLeaveTheEarlierOne) {
    const auto t = terminal(4, 31);
    const fs::path base = dir / folder_of(t->address());
    ASSERT_EQ(run({"--dated", "--dir", utf8(dir), t->address()}).status, 0);
    ASSERT_EQ(std::distance(fs::directory_iterator(base), {}), 1);
    const fs::path first = fs::directory_iterator(base)->path();
    const auto first_files = files_under(first);
    EXPECT_EQ(first_files, core_export(*t));

    // Different registrations now: a second run into the first folder would show.
    t->set_registry(sim::generate_registry({.persons = 6, .face_bytes = 1500, .seed = 32}));
    const Ended r = run({"--dir", utf8(dir), "--dated", t->address()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<fs::path> folders{fs::directory_iterator(base), {}};
    std::sort(folders.begin(), folders.end());
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], first);
    EXPECT_EQ(files_under(first), first_files);
    EXPECT_EQ(files_under(folders[1]), core_export(*t));
    const std::regex stamp(R"(\d{4}-\d{2}-\d{2}_\d{6}(_\d+)?)");
    for (const fs::path& f : folders) EXPECT_TRUE(std::regex_match(utf8(f.filename()), stamp)) << f;
}

TEST_F(ExportProgram, AddressesFromAFileAfterThoseOfTheCommandLine) {
    const auto first = terminal(2, 41), second = terminal(3, 42), third = terminal(1, 43),
               retired = terminal(1, 44);
    const fs::path list = temp.path() / "terminals.txt";
    write_file(list, "\xEF\xBB\xBF# office terminals\r\n\r\n  " + second->address() + "  \r\n# " +
                         retired->address() + "\n\n\t" + third->address());
    const Ended r = run({first->address(), "--from", utf8(list), "--dir", utf8(dir)});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto summary = lines_of(r.out);
    ASSERT_EQ(summary.size(), 5u) << r.out;
    EXPECT_TRUE(summary[1].starts_with(first->address() + " "));
    EXPECT_TRUE(summary[2].starts_with(second->address() + " "));
    EXPECT_TRUE(summary[3].starts_with(third->address() + " "));
    for (const auto* t : {first.get(), second.get(), third.get()})
        EXPECT_EQ(files_under(dir / folder_of(t->address())), core_export(*t));
    EXPECT_TRUE(retired->requests().empty());
}

TEST_F(ExportProgram, UsageErrorsSendNothingAndMakeNothing) {
    const auto t = terminal(2, 51);
    const std::string a = t->address();
    const fs::path file = temp.path() / "a-file";
    write_file(file, "x");
    const fs::path comments = temp.path() / "comments.txt";
    write_file(comments, "# nothing yet\n\n");
    const fs::path bad_line = temp.path() / "bad.txt";
    write_file(bad_line, a + "\n# next\n192.168.1.x\n");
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
        {{a, a}, "同じフォルダ " + folder_of(a) + " になります"},
        {{a + "/x:", a + "/x*"}, "同じフォルダ " + folder_of(a) + "_x_ になります"},
        {{a + ".", a + "_"}, "同じフォルダ " + folder_of(a) + "_ になります"},
        {{a + "/Door", a + "/door"}, "同じフォルダ"},
        {{"--dated", a, "--dated"}, "--dated が二度指定されています"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Ended r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(r.err.starts_with("brinmoor-export: ")) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(t->requests().empty());
        EXPECT_TRUE(fs::is_empty(work));
        EXPECT_FALSE(fs::exists(dir));
    }
}

TEST_F(ExportProgram, HelpAndVersionSendNothing) {
    const Ended help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(
        help.out.starts_with("使い方: brinmoor-export [--dir DIR] [--from FILE] [--jobs N] "
                             "[--dated] ADDRESS...\n"))
        << help.out;
    EXPECT_NE(help.out.find("例:"), std::string::npos);
    const Ended version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "brinmoor-export " BRINMOOR_VERSION "\n");
    EXPECT_TRUE(fs::is_empty(work));
}

// Ctrl+C and a stop by the system end the run the same way.
class Interrupt : public ExportProgram, public testing::WithParamInterface<int> {};

TEST_P(Interrupt, CancelsAtOnceKeepsWholePicturesAndPrintsTheSummary) {
    // Windows has no SIGTERM from outside (a stop by the system ends the
    // process); wine passes it on as that end.
    if (GetParam() == SIGTERM && windows_program())
        GTEST_SKIP() << "a Windows program is ended, not signalled, by a stop from outside";
    const auto slow = terminal(200, 61, std::chrono::milliseconds(20));
    const auto waiting = terminal(3, 62);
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
        ASSERT_TRUE(expected.contains(name));
        EXPECT_EQ(bytes, expected[name]);
        ++pictures;
    }
    EXPECT_GE(pictures, 4u);
    EXPECT_LT(pictures, 200u);
    EXPECT_NE(slow_row.find("200  " +
                            std::string(pictures < 10    ? "   "
                                        : pictures < 100 ? "  "
                                                         : " ") +
                            std::to_string(pictures) + "  中止"),
              std::string::npos)
        << slow_row;
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

}  // namespace
}  // namespace brinmoor
