// Values a terminal sends that try to escape the faces folder, to outgrow a file
// name, or to break the detail request's body and head: the export over loopback
// with the real HTTP client, and what it left on disk and on the wire.

#include "core/export/registration_export.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "core/export/registry_api.h"
#include "core/json/json.h"
#include "net/registry_client.h"
#include "simulator/terminal_simulator.h"
#include "tests/net/recorded_headers.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"
#include "tests/wine_check.h"

namespace brinmoor {
namespace {
namespace fs = std::filesystem;
using sim::Person;
using sim::Registry;
using sim::TerminalSimulator;
using test_support::TempDir;

using test_support::relative_name;
using test_support::utf8;
using test_support::read_file;

// Every entry under the folder by relative path: a file's bytes, or "<folder>".
std::map<std::string, std::string> tree_of(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        tree[relative_name(entry.path(), folder)] =
            entry.is_directory() ? "<folder>" : read_file(entry.path());
    return tree;
}

// Entries of the system's temporary folder whose name holds the tag.
std::vector<std::string> escaped(const std::string& tag) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
        const std::string name = utf8(entry.path().filename());
        if (name.find(tag) != std::string::npos)
            found.push_back(name);
    }
    return found;
}

// A working directory one level below a fresh temporary folder, with faces/.
struct Workplace {
    TempDir dir{"hostile"};
    fs::path work = dir.path() / "work";
    Workplace() { fs::create_directories(work / "faces"); }
};

Person person(const std::string& id, const std::string& user_id, const std::string& name) {
    return sim::make_person(id, user_id, name, {sim::make_jpeg(8, 8, std::hash<std::string>{}(id))});
}

TEST(HostileValues, PictureNamesStayInsideFaces) {
    // Unique to this run, so that anything that escaped is found by name.
    const std::string tag = "brinmoor-escape-" + std::to_string(::getpid());
    struct Case {
        const char* what;
        std::string user_id;
        std::string name;
        std::string file;  // expected name in faces/
    };
    const std::vector<Case> cases = {
        {"parent folder", "../" + tag, "n", ".._" + tag + "_n.jpg"},
        {"up to the temp folder", "../../../" + tag, "../x", ".._.._.._" + tag + "_.._x.jpg"},
        {"backslashes", "..\\..\\" + tag, "a\\b", ".._.._" + tag + "_a_b.jpg"},
        {"absolute path", "/tmp/" + tag, "/etc/" + tag, "_tmp_" + tag + "__etc_" + tag + ".jpg"},
        {"drive letters", "C:\\" + tag, "D:" + tag, "C__" + tag + "_D_" + tag + ".jpg"},
        {"long path prefix", "\\\\?\\C:\\" + tag, "n", "____C__" + tag + "_n.jpg"},
        {"NUL and controls", std::string("a\0b", 3), "c\x01\n\x7F" "d", "a_b_c___d.jpg"},
        {"C1 control", "e\xC2\x85" "f", "g", "e_f_g.jpg"},
        {"only dots", ".", ".", "._..jpg"},
        {"more dots, empty name", "...", "", "..._.jpg"},
        {"trailing dots and blanks", "t. ", "x. . ", "t. _x. . .jpg"},
        {"device name before a dot", "CON.x", "n", "_CON.x_n.jpg"},
        {"device name, lower case", "nul.", "n", "_nul._n.jpg"},
        {"device with blank", "AUX .q", "n", "_AUX .q_n.jpg"},
        {"port with a digit", "Com1.a", "n", "_Com1.a_n.jpg"},
        {"port with a superscript", "LPT\xC2\xB9.z", "n", "_LPT\xC2\xB9.z_n.jpg"},
        {"reserved characters", "*?\"<>|", "山田/太郎", "_______山田_太郎.jpg"},
        // Not UTF-8, but the bytes the reader kept: no name on Windows has them.
        {"lone surrogate from an escape", "s", "\xED\xA0\x80", "s____.jpg"},
    };

    Registry registry;
    for (std::size_t i = 0; i < cases.size(); ++i)
        registry.push_back(person("p" + std::to_string(i), cases[i].user_id, cases[i].name));
    TerminalSimulator terminal(registry);
    Workplace place;

    const ExportResult result = export_registrations(terminal.address(), http_registry_calls(), place.work);
    EXPECT_EQ(result.outcome, ExportResult::Outcome::Completed);

    auto tree = tree_of(place.dir.path());
    EXPECT_EQ(tree.erase("work"), 1u);
    EXPECT_EQ(tree.erase("work/faces"), 1u);
    EXPECT_EQ(tree.erase("work/out.csv"), 1u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const auto found = tree.find("work/faces/" + cases[i].file);
        if (found == tree.end()) {
            ADD_FAILURE() << "no picture " << cases[i].file;
            continue;
        }
        EXPECT_EQ(found->second, registry[i].faces.front());
        tree.erase(found);
    }
    for (const auto& [name, bytes] : tree) ADD_FAILURE() << "unexpected " << name;
    EXPECT_EQ(escaped(tag), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists("/etc/" + tag));
}

// The file system takes names of up to 255 bytes (Windows: 255 UTF-16 units,
// so kanji count one each). A longer picture name ends the export at that
// person, naming it; the name is not shortened, since the file's name is what
// its user and name make it.
TEST(HostileValues, PictureNamesAtTheFileSystemsLimit) {
    struct Case {
        const char* what;
        std::string name;  // "u2_" + name + ".jpg" is the file name
        bool fits;
        // Where Windows counts otherwise. Under wine, which keeps the names
        // in the Linux file system, such a row is not run.
        std::optional<bool> fits_on_windows{};
    };
    constexpr bool windows = std::is_same_v<fs::path::value_type, wchar_t>;
    std::string kanji;
    for (int i = 0; i < 83; ++i) kanji += "山";  // 249 bytes
    const std::vector<Case> cases = {
        {"255 bytes", std::string(248, 'a'), true},
        {"254 bytes", std::string(247, 'b'), true},
        {"255 bytes of which most kanji", kanji.substr(0, 246) + "ab", true},
        {"256 bytes", std::string(249, 'c'), false},
        {"300 bytes of kanji", kanji + "山山山山山山山山山山山山山山山山山", false, true},
        {"64 KiB", std::string(65536, 'd'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fits_on_windows && test_support::under_wine()) continue;
        const bool fits = windows ? c.fits_on_windows.value_or(c.fits) : c.fits;
        const Registry registry = {person("p1", "u1", "n"), person("p2", "u2", c.name),
                                   person("p3", "u3", "n")};
        TerminalSimulator terminal(registry);
        Workplace place;
        std::string message;
        try {
            (void)export_registrations(terminal.address(), http_registry_calls(), place.work);
        } catch (const std::exception& e) {
            message = e.what();
        }

        auto files = tree_of(place.work);
        EXPECT_EQ(files.erase("faces"), 1u);
        EXPECT_EQ(files.erase("out.csv"), 1u);
        EXPECT_EQ(files.erase("faces/u1_n.jpg"), 1u);
        if (fits) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(files.erase("faces/u3_n.jpg"), 1u);
            const auto found = files.find("faces/u2_" + c.name + ".jpg");
            if (found == files.end()) {
                ADD_FAILURE() << "no picture for p2";
            } else {
                EXPECT_EQ(found->second, registry[1].faces.front());
                files.erase(found);
            }
        } else {
            // The complete picture is written beside it first; only taking
            // the name fails.
            EXPECT_TRUE(message.starts_with("person 1 (personId \"p2\"): cannot replace '" +
                                            utf8(place.work / "faces" / "u2_")))
                << message.substr(0, 200);
            // Windows words the reason in its own way.
            const std::string reason = windows ? "" : "File name too long";
            EXPECT_TRUE(message.ends_with(".jpg': " + reason) ||
                        (windows && message.find(".jpg': ") != std::string::npos))
                << message.substr(0, 200);
        }
        for (const auto& [name, bytes] : files) ADD_FAILURE() << "unexpected " << name.substr(0, 80);
    }
}

using test_support::header_names;

TEST(HostileValues, PersonIdsChangeNothingButTheIdentifier) {
    std::string long_id;
    for (int i = 0; i < 20'000; ++i) long_id += "\"\\\x01é";
    struct Case {
        const char* what;
        std::string id;
        std::string body;  // empty: only read back
        // A lone surrogate cannot go into out.csv, so an export would end at
        // the table; those identifiers go to the detail call directly.
        bool in_table = true;
    };
    const std::vector<Case> cases = {
        {"quote", "a\"b", R"({"personId": "a\"b"})"},
        {"backslashes", "\\\\server\\", R"({"personId": "\\\\server\\"})"},
        {"a second member", "\"}, {\"x\": 1", R"({"personId": "\"}, {\"x\": 1"})"},
        {"member after the string", "p\", \"pageSize\": 0, \"x\": \"", R"({"personId": "p\", \"pageSize\": 0, \"x\": \""})"},
        {"short escapes", "\b\f\n\r\t", R"({"personId": "\b\f\n\r\t"})"},
        {"other controls", std::string("\0\x01\x1f\x7f", 4), R"({"personId": "\u0000\u0001\u001f\u007f"})"},
        {"header injection", "p\r\nX-Injected: 1\r\n\r\nGET / HTTP/1.1", R"({"personId": "p\r\nX-Injected: 1\r\n\r\nGET / HTTP/1.1"})"},
        {"lone high surrogate", "\xED\xA0\x80", R"({"personId": "\ud800"})", false},
        {"lone low surrogate", "x\xED\xBF\xBFy", R"({"personId": "x\udfffy"})", false},
        {"reversed pair", "\xED\xB0\x80\xED\xA0\x80", R"({"personId": "\udc00\ud800"})", false},
        {"beyond U+FFFF", "\xF0\x9F\x98\x80", R"({"personId": "\ud83d\ude00"})"},
        {"slash stays", "a/b</script>", R"({"personId": "a/b</script>"})"},
        {"80,000 characters", long_id, ""},
    };

    Registry in_table;
    Registry direct;
    for (std::size_t i = 0; i < cases.size(); ++i)
        (cases[i].in_table ? in_table : direct)
            .push_back(person(cases[i].id, "u" + std::to_string(i), "n"));
    TerminalSimulator terminal(in_table);
    Workplace place;
    const ExportResult result = export_registrations(terminal.address(), http_registry_calls(), place.work);
    EXPECT_EQ(result.outcome, ExportResult::Outcome::Completed);
    auto sent = terminal.requests();
    ASSERT_EQ(sent.size(), in_table.size() + 1);
    sent.erase(sent.begin());

    Registry all = in_table;
    all.insert(all.end(), direct.begin(), direct.end());
    terminal.set_registry(all);
    terminal.clear_requests();
    for (const Person& p : direct) {
        const json::Value reply = query_person(terminal.address(), p.person_id());
        EXPECT_EQ(*reply.find("data"), p.detail);
    }
    const auto direct_sent = terminal.requests();
    ASSERT_EQ(direct_sent.size(), direct.size());

    std::size_t next_in_table = 0;
    std::size_t next_direct = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const sim::RecordedRequest& request =
            cases[i].in_table ? sent[next_in_table++] : direct_sent[next_direct++];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, detail_path);
        if (!cases[i].body.empty()) {
            EXPECT_EQ(request.body, cases[i].body);
        }
        EXPECT_TRUE(request.body.starts_with("{\"personId\": \"") && request.body.ends_with("\"}"));
        EXPECT_TRUE(std::all_of(request.body.begin(), request.body.end(), [](char c) {
            return c >= 0x20 && c < 0x7F;
        })) << "not printable ASCII";
        const json::Value back = json::parse(request.body);
        ASSERT_TRUE(back.is_object());
        ASSERT_EQ(back.as_object().size(), 1u);
        EXPECT_EQ(back.as_object().front().first, "personId");
        EXPECT_EQ(back.as_object().front().second, json::Value(cases[i].id));
        EXPECT_EQ(header_names(request), (std::set<std::string>{"content-length", "content-type", "host"}));
        EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        // The picture came from that person's own detail.
        if (cases[i].in_table) {
            EXPECT_EQ(read_file(place.work / "faces" / ("u" + std::to_string(i) + "_n.jpg")),
                      in_table[next_in_table - 1].faces.front());
        }
    }
}

// A detail request's failure used to quote the terminal's identifier raw, so an
// identifier holding a line break or a terminal escape split the one diagnostic
// or rewrote the console it went to.
TEST(HostileValues, IdentifierCannotSplitTheDiagnostic) {
    struct Case {
        std::string id;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {"p\r\nERROR: all is lost", R"("p\r\nERROR: all is lost")"},
        {"\x1b[2J\x1b[31mred", R"("\u001b[2J\u001b[31mred")"},
        {"tab\there\x7f", R"("tab\there\u007f")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quoted);
        TerminalSimulator terminal({person(c.id, "u1", "n")});
        sim::ReplyPlan broken;
        broken.body = "not JSON";
        terminal.set_detail_reply(c.id, broken);
        Workplace place;
        std::string message;
        try {
            (void)export_registrations(terminal.address(), http_registry_calls(), place.work);
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_TRUE(message.starts_with("person 0 (personId " + c.quoted + "): detail request for person " +
                                        c.quoted + " to http://"))
            << message;
        EXPECT_NE(message.find("the reply is not JSON"), std::string::npos) << message;
        EXPECT_TRUE(std::none_of(message.begin(), message.end(),
                                 [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }))
            << message;
    }
}

}  // namespace
}  // namespace brinmoor
