// A run's manifest in sha256sum's own line format, read back as sha256sum -c
// reads it, and lines that name anything outside the run refused with the
// file and the line named.

#include "history/manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor::history {
namespace {
namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// The SHA-256 of the three bytes "abc", spelled out instead of computed, so the line format is
// checked against a fixed value and not against the project's own hex output.
const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

class Manifest : public testing::Test {
protected:
    // Declared before `file`, whose initializer calls run.path(): members are built in this order.
    test_support::TempDir run{"manifest"};
    fs::path file = run.path() / manifest_name;
};

// The lines GNU coreutils 9.1's sha256sum wrote for files of these names.
TEST(ManifestLine, AsSha256sumWritesIt) {
    // Spaces and UTF-8 go through as they are. A backslash, LF or CR in the name is written as an
    // escape, and the line then starts with a backslash to say so: x\y becomes \<digest>  x\\y.
    const struct {
        std::string path;
        std::string line;
    } cases[] = {
        {"out.csv", abc + "  out.csv\n"},   {"faces/1_山田.jpg", abc + "  faces/1_山田.jpg\n"},
        {"sp ace", abc + "  sp ace\n"},     {"x\\y", "\\" + abc + "  x\\\\y\n"},
        {"n\nl", "\\" + abc + "  n\\nl\n"}, {"c\rr", "\\" + abc + "  c\\rr\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(manifest_line({c.path, sha256("abc")}), c.line);
}

TEST_F(Manifest, WrittenSortedAndReadBack) {
    // Given out of order on purpose, with one name that needs escaping and one digest of no bytes.
    const std::vector<ManifestEntry> entries = {
        {"out.csv", sha256("table")},      {"faces/2_佐藤.jpg", sha256("2")},
        {"faces/10_B.jpg", sha256("10")},  {"changes-since-2026-01-01_000000.csv", sha256("")},
        {"faces/a\nb", sha256("escaped")},
    };
    write_manifest(run.path(), entries);
    const std::string text = read_file(file);
    // Byte order: '1' < '2' < 'a', and every line in sha256sum's form.
    std::string expected;
    // Sorted by path, not by the written line: faces/a\nb stays fourth although its line starts
    // with a backslash, and 10_B comes before 2_佐藤 because bytes, not numbers, are compared.
    for (const std::size_t i : {3, 2, 1, 4, 0}) expected += manifest_line(entries[i]);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(
        read_manifest(run.path()),
        (std::vector<ManifestEntry>{entries[3], entries[2], entries[1], entries[4], entries[0]}));
    EXPECT_EQ(fs::directory_iterator(run.path())->path(), file) << "no temporary file left";
}

// A missing manifest is no error: the result is empty and nothing is thrown.
TEST_F(Manifest, NoneBeforeManifests) { EXPECT_FALSE(read_manifest(run.path())); }

// What sha256sum -c takes besides its own lines.
TEST_F(Manifest, ReadsAsSha256sumChecks) {
    // out.csv stands before faces/, which is not sorted order: entries come back as the file has
    // them.
    const std::vector<ManifestEntry> two = {{"out.csv", sha256("abc")},
                                            {"faces/a b.jpg", sha256("abc")}};
    const struct {
        const char* what;
        std::string text;
        std::vector<ManifestEntry> entries;
    } cases[] = {
        {"empty", "", {}},
        {"CR LF", abc + "  out.csv\r\n" + abc + "  faces/a b.jpg\r\n", two},
        {"no last line end", abc + "  out.csv\n" + abc + "  faces/a b.jpg", two},
        {"binary mark", abc + " *out.csv\n" + abc + "  faces/a b.jpg\n", two},
        {"upper-case hex",
         "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD  out.csv\n" + abc +
             "  faces/a b.jpg\n",
         two},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(file, c.text);
        // An optional equals a vector only when it holds one, so the empty file must read as a
        // list of no entries, not as a missing manifest.
        EXPECT_EQ(read_manifest(run.path()), c.entries);
    }
}

TEST_F(Manifest, HostileLinesRefusedWithFileAndLine) {
    const std::string good = abc + "  out.csv\n";
    // Each line breaks one rule. The escaped backslash decodes to ..\x, so the name is judged
    // after unescaping; "z" replaces a digit to keep the length at 64, while the short digest has
    // 63.
    const struct {
        const char* what;
        std::string line;  // the second line
    } cases[] = {
        {"parent", abc + "  ../other/out.csv\n"},
        {"parent inside", abc + "  faces/../../x\n"},
        {"dot", abc + "  ./out.csv\n"},
        {"absolute", abc + "  /etc/passwd\n"},
        {"drive letter", abc + "  C:/Windows/win.ini\n"},
        {"drive-relative", abc + "  C:win.ini\n"},
        {"backslash", abc + "  faces\\x.jpg\n"},
        {"escaped backslash", "\\" + abc + "  ..\\\\x\n"},
        {"escape of nothing", "\\" + abc + "  a\\tb\n"},
        {"empty path", abc + "  \n"},
        {"empty part", abc + "  faces//x.jpg\n"},
        {"trailing slash", abc + "  faces/\n"},
        {"NUL", abc + "  out" + std::string(1, '\0') + ".csv\n"},
        {"not UTF-8", abc + "  faces/\xFF.jpg\n"},
        {"duplicate", good},
        {"short digest", abc.substr(1) + "  x\n"},
        {"not hex", "z" + abc.substr(1) + "  x\n"},
        {"one space", abc + " x\n"},
        {"blank line", "\n"},
        {"BSD form", "SHA256 (x) = " + abc + "\n"},
        {"too long", abc + "  " + std::string(20000, 'x') + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(file, good + c.line + good);
        try {
            read_manifest(run.path());
            // Reached only when nothing was thrown; without it an accepted line would pass
            // unnoticed.
            ADD_FAILURE() << "read";
        } catch (const ManifestError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(test_support::utf8(file)), std::string::npos) << message;
            EXPECT_NE(message.find("line 2:"), std::string::npos) << message;
        }
    }
}

TEST_F(Manifest, NotAPlainFileRefused) {
    // Something does stand under the manifest's name, so this must throw and not pass for a run
    // without a manifest.
    fs::create_directory(file);
    EXPECT_THROW(read_manifest(run.path()), ManifestError);
}

}  // namespace
}  // namespace brinmoor::history
