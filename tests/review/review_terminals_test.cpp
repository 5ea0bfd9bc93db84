// Which terminals a review reads: those listed with every site they stand
// under, else the backup folder's terminals.txt, else every terminal folder;
// and its refusals, in Japanese, naming what could not be read.

#include "review/review_terminals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/files/quoted_path.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor::review {
namespace {

namespace fs = std::filesystem;
using history::AddressEntry;
using test_support::write_file;

// Each test starts from a fresh backup folder with two terminal folders, each holding a faces
// folder and an out.csv of just a header row. There is no terminals.txt until a test makes one.
class ReviewTerminals : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"127.0.0.1_8080", "127.0.0.1_8081"}) {
            fs::create_directories(dir / name / "faces");
            write_file(dir / name / "out.csv", ",personId,userId\r\n");
        }
    }

    test_support::TempDir temp{"review-terminals"};
    // Declared after temp, because members are initialised in order and this path is built from
    // temp.path().
    fs::path dir = temp.path() / "backup";
};

TEST_F(ReviewTerminals, ListedThenTheFoldersListThenEveryFolder) {
    // One address stands under two sites, so one terminal carrying both sites is expected. Port
    // 8080 is left out, so a result that holds it cannot have come from this list.
    const std::string list = "[本社]\n127.0.0.1:8081\n[警備]\n127.0.0.1:8081\n";
    const std::vector<std::string> every{"127.0.0.1_8080", "127.0.0.1_8081"};
    const struct Case {
        std::string what;
        std::optional<std::vector<AddressEntry>> listed;
        std::optional<std::string> terminals_txt;
        std::vector<std::vector<std::string>> keys;  // per terminal, the label first
        // Also tells the two shapes of a row in keys apart: an address row holds label, address,
        // folder name and then sites, while a row found by folder holds the folder name as label
        // and as its single key.
        bool found_in_folder;
    } cases[] = {
        {"an address listed under two sites and again, the folder's list not read",
         std::vector<AddressEntry>{{"127.0.0.1:8080", "1", "本社"},
                                   {"127.0.0.1:8080", "2", "警備"},
                                   {"127.0.0.1:8080", "3", "本社"},
                                   {"127.0.0.1:8081", "4"}},
         list,
         {{"127.0.0.1:8080", "127.0.0.1:8080", "127.0.0.1_8080", "本社", "警備"},
          {"127.0.0.1:8081", "127.0.0.1:8081", "127.0.0.1_8081"}},
         false},
        {"nothing given: the folder's terminals.txt with its sites",
         std::nullopt,
         list,
         {{"127.0.0.1:8081", "127.0.0.1:8081", "127.0.0.1_8081", "本社", "警備"}},
         false},
        {"nothing given and no terminals.txt: every folder",
         std::nullopt,
         std::nullopt,
         {{every[0], every[0]}, {every[1], every[1]}},
         true},
        {"a --from that lists nothing: every folder",
         std::vector<AddressEntry>{},
         list,
         {{every[0], every[0]}, {every[1], every[1]}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one folder, so the list of the case before must go first. Removing a
        // file that is not there is no error.
        fs::remove(dir / "terminals.txt");
        if (c.terminals_txt) write_file(dir / "terminals.txt", *c.terminals_txt);
        const std::vector<TerminalSpec> terminals = review_terminals(c.listed, dir);
        // Fatal, because the loop below indexes c.keys by the terminals returned.
        ASSERT_EQ(terminals.size(), c.keys.size());
        for (std::size_t i = 0; i < terminals.size(); ++i) {
            EXPECT_EQ(terminals[i].label, c.keys[i].front());
            EXPECT_EQ(terminals[i].keys,
                      std::vector<std::string>(c.keys[i].begin() + 1, c.keys[i].end()));
            // Index 0 is the label, so the folder name is at 2 after an address, but at 1 for a
            // terminal found by its folder, whose row has no index 2.
            EXPECT_EQ(terminals[i].folder, dir / (c.found_in_folder ? c.keys[i][1] : c.keys[i][2]));
            EXPECT_EQ(terminals[i].found_in_folder, c.found_in_folder);
        }
    }
}

TEST_F(ReviewTerminals, WhatCannotBeReadIsRefusedInJapaneseByName) {
    // A folder of that name exists but cannot be read as a list. This has to end in a refusal, not
    // in the fallback to every terminal folder.
    fs::create_directory(dir / "terminals.txt");
    const struct {
        fs::path dir;
        std::string message;
    } cases[] = {
        {dir, "端末の一覧を読めません: " + quoted_path(dir / "terminals.txt") + ": フォルダです"},
        {temp.path() / "ない",
         "バックアップのフォルダを読めません: " + quoted_path(temp.path() / "ない") + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            (void)review_terminals(std::nullopt, c.dir);
            // Records the failure without leaving the test, so the next case still runs.
            ADD_FAILURE() << "no refusal";
        } catch (const std::runtime_error& e) {
            // Just the start is compared, which leaves open what follows the last colon of the
            // second message.
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
        }
    }
}

}  // namespace
}  // namespace brinmoor::review
