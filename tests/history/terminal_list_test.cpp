// A backup folder's terminals.txt, read as --from reads its file: there or
// not, and a clear refusal naming it when it cannot be read.

#include "history/terminal_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/files/quoted_path.h"
#include "core/files/utf8_path.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor::history {
namespace {

namespace fs = std::filesystem;
using test_support::write_file;

TEST(TerminalList, NoneWithoutTheFileAndEachAddressUnderItsSites) {
    const test_support::TempDir temp("terminal-list");
    // A folder without the file gives an empty result, not an exception.
    EXPECT_FALSE(read_terminal_list(temp.path()));

    write_file(temp.path() / terminal_list_name,
               "\xEF\xBB\xBF# "
               "拠点\r\n[本社]\r\n10.0.0.1:8080\r\n[警備]\r\n10.0.0.1:8080\r\n[]\r\n10.0.0.2\r\n");
    const auto entries = read_terminal_list(temp.path());
    ASSERT_TRUE(entries);
    const std::string file = utf8_text(temp.path() / "terminals.txt");
    const struct {
        std::string address, origin, site;
    } expected[] = {
        {"10.0.0.1:8080", file + " の 3 行目", "本社"},
        {"10.0.0.1:8080", file + " の 5 行目", "警備"},
        {"10.0.0.2", file + " の 7 行目", ""},
    };
    ASSERT_EQ(entries->size(), std::size(expected));
    for (std::size_t i = 0; i < entries->size(); ++i) {
        SCOPED_TRACE(expected[i].origin);
        EXPECT_EQ((*entries)[i].address, expected[i].address);
        EXPECT_EQ((*entries)[i].origin, expected[i].origin);
        EXPECT_EQ((*entries)[i].site, expected[i].site);
    }
}

TEST(TerminalList, OneThatCannotBeReadIsRefusedByName) {
    const test_support::TempDir temp("terminal-list");
    const fs::path file = temp.path() / "terminals.txt";
    struct Case {
        std::string what;
        // A plain function pointer: the lambdas capture nothing and get the path as their
        // argument.
        void (*make)(const fs::path&);
        std::string reason;
    };
    std::vector<Case> cases{
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }, "フォルダです"}};
#ifndef _WIN32
    // The link itself exists though its target does not, so this must be refused and not taken for
    // a folder without a list.
    cases.push_back({"a link to nothing",
                     [](const fs::path& f) { fs::create_symlink(f.parent_path() / "gone.txt", f); },
                     "ありません"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case made; a link is removed itself, not what it points to.
        fs::remove_all(file);
        c.make(file);
        try {
            (void)read_terminal_list(temp.path());
            // Records the failure without throwing, so the handler below is not entered.
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "端末の一覧を読めません: " + quoted_path(file) + ": " + c.reason);
        }
    }
}

}  // namespace
}  // namespace brinmoor::history
