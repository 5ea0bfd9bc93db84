// brinmoor-export --roster run as a child process: the file it writes, the
// problem lines and the summary it prints, and its exit status.

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/text/base64.h"
#include "simulator/terminal_simulator.h"
#include "tests/cli/program_child.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor {
namespace {

namespace fs = std::filesystem;
using test_support::Child;
using test_support::Ended;
using test_support::read_file;
using test_support::utf8;
using test_support::write_file;

// Every child runs with `folder` as its working folder, while its stdout and stderr files go one
// level up in the temporary directory, so a listing of `folder` holds only the inputs and what the
// program wrote there.
class RosterProgram : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder / "写真");
        write_file(folder / "写真" / "a.jpg", sim::make_jpeg(40, 30, 1));
        write_file(folder / "写真" / "b.jpg", sim::make_jpeg(40, 30, 2));
    }

    // The temporary Child lives to the end of the return expression. wait() has by then reaped the
    // process and set pid_ to -1, so the destructor finds nothing to kill. There is no time limit:
    // a child that hangs hangs the test.
    Ended run(const std::vector<std::string>& args) { return Child(args, folder, temp.path()).wait(); }

    // The file lies in `folder`, which is also the child's working folder, so relative picture
    // paths in the text lead to the same files from either.
    fs::path roster(const std::string& text) {
        write_file(folder / "名簿.csv", text);
        return folder / "名簿.csv";
    }

    // The three fields must stay in this order: each path is built from the one before it, and
    // members are initialised as declared.
    test_support::TempDir temp{"roster-cli"};
    fs::path folder = temp.path() / "人事";
    // SetUp does not create this file, so its presence after a run means that the program or the
    // test wrote it.
    fs::path output = folder / "取込.csv";
};

TEST_F(RosterProgram, EveryRowWithItsPictureExitsZero) {
    const fs::path file = roster("userId,name,写真\r\n1,山田,写真/a.jpg\r\n2,佐藤,写真/b.jpg\r\n");
    const Ended r = run({"--roster", utf8(file), "--output", utf8(output), "--max-side", "640"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "'" + utf8(output) + "' に 2 行を書き出しました（写真 2 枚、うち調整 0 枚、問題 0 行）\n");
    // The expected cells are built from the same make_jpeg arguments as in SetUp, so the pictures
    // must come through byte for byte: 40 by 30 is within the 640 limit, and the summary counts 0
    // adjusted.
    EXPECT_EQ(read_file(output), "userId,name,写真,picture_base64\r\n1,山田,写真/a.jpg," +
                                     encode_base64(sim::make_jpeg(40, 30, 1)) + "\r\n2,佐藤,写真/b.jpg," +
                                     encode_base64(sim::make_jpeg(40, 30, 2)) + "\r\n");
}

TEST_F(RosterProgram, ProblemRowsAreEachALineAndExitOneWithTheFileWritten) {
    // The heading is row 1, so the first data row is row 2 and the only good one. Rows 3 to 7
    // carry one problem each, and the messages must follow that order.
    const fs::path file = roster(
        "userId,name,写真\n"
        "1,山田,写真/a.jpg\n"
        "2,佐藤,写真/none.jpg\n"
        "1,鈴木,写真/b.jpg\n"
        "3,高橋\n"
        "4,田中,\\\\server\\share\\c.jpg\n"
        "5,伊藤,写真/cut.jpg\n");
    const std::string whole = sim::make_jpeg(40, 30, 5);
    write_file(folder / "写真" / "cut.jpg", whole.substr(0, whole.size() / 2));
    const Ended r = run({"--roster", utf8(file), "--output", utf8(output)});
    EXPECT_EQ(r.status, 1) << r.err;
    // The decoder's words on a line of their own, under the user's.
    const std::size_t detail = r.err.rfind("  詳細: ");
    // ASSERT, because the offsets below build on `detail`: npos plus the label's length would wrap
    // round to a small number and cut the text in the wrong place.
    ASSERT_NE(detail, std::string::npos) << r.err;
    const std::string decoder_words = r.err.substr(detail + std::string("  詳細: ").size());
    EXPECT_TRUE(decoder_words.size() > 1 && decoder_words.back() == '\n') << decoder_words;
    // The decoder's wording is not compared, only that it is ASCII. As a signed char a byte from
    // 0x80 up is negative, for example 0xE3 is -29, and fails.
    for (const char c : decoder_words) EXPECT_GT(static_cast<signed char>(c), 0) << decoder_words;
    EXPECT_EQ(r.err.substr(0, detail), "3 行目（userId \"2\"）: 写真のファイルがありません: '" +
                         utf8(folder / "写真" / "none.jpg") + "'\n"
                         "4 行目（userId \"1\"）: userId が前の行と重複しています（2 行目と同じ）\n"
                         "5 行目（userId \"3\"）: 列の数が見出しと違います（2 列、見出しは 3 列）\n"
                         "6 行目（userId \"4\"）: ネットワーク上の場所またはデバイスの名前なので開きません: "
                         "'\\\\server\\share\\c.jpg'\n"
                         "7 行目（userId \"5\"）: 写真のデータが途中で切れています: '" +
                         utf8(folder / "写真" / "cut.jpg") + "'\n");
    // Six data rows go in and five are counted as written, one of them with a picture.
    EXPECT_EQ(r.out, "'" + utf8(output) + "' に 5 行を書き出しました（写真 1 枚、うち調整 0 枚、問題 5 行）\n");
    const std::string written = read_file(output);
    // A row whose picture is missing stays in the output with an empty last cell. The line breaks
    // on both sides make this match a whole line; they are CR LF although the roster used LF.
    EXPECT_NE(written.find("\r\n2,佐藤,写真/none.jpg,\r\n"), std::string::npos) << written;
}

TEST_F(RosterProgram, UsageErrorsAndUnreadableRostersExitTwoWritingNothing) {
    const std::string good = utf8(roster("userId,写真\n1,写真/a.jpg\n"));
    write_file(folder / "空.csv", "");
    // The length is given because the bytes hold NULs: without it the string would stop at the
    // first one and have 8 bytes, not 10.
    write_file(folder / "bin.csv", std::string("\x89PNG\r\n\x1A\n\0\0", 10));
    const std::string out = utf8(output);
    // `says` is a part of the expected message, not all of it. The last case, an output in a
    // folder that is not there, asks only for the file name.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--roster", good}, "--roster には --output で書き出し先を指定してください"},
        {{"--roster", good, "--output", out, "--dir", "x"}, "--roster は --dir と一緒には指定できません"},
        {{"--roster", good, "--output", out, "--jobs", "2"}, "--roster は --jobs と一緒には指定できません"},
        {{"--roster", good, "--output", out, "127.0.0.1:8080"}, "端末のアドレスは指定できません"},
        {{"--output", out, "127.0.0.1:8080"}, "--output は --roster か --review と一緒に指定してください"},
        {{"--roster", good, "--output", out, "--max-kb", "0"}, "--max-kb には 1 以上の整数"},
        {{"--roster", good, "--output", out, "--picture-column", "photo"}, "列 \"photo\" がありません"},
        {{"--roster", utf8(folder / "空.csv"), "--output", out}, "'" + utf8(folder / "空.csv") + "' を読めません: 名簿が空です"},
        {{"--roster", utf8(folder / "bin.csv"), "--output", out}, "テキストのファイルではありません"},
        {{"--roster", utf8(folder / "無.csv"), "--output", out}, "ファイルがありません"},
        {{"--roster", good, "--output", good}, "名簿そのものです"},
        {{"--roster", good, "--output", utf8(folder / "無" / "x.csv")}, "x.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Ended r = run(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(r.err.starts_with("brinmoor-export: ")) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // The cases share one folder, so an output left by one case would also fail the cases
        // after it.
        EXPECT_FALSE(fs::exists(output));
    }
    // One case names the roster as its own output, so this shows that the refusal came before
    // anything was written over it.
    EXPECT_EQ(read_file(good), "userId,写真\n1,写真/a.jpg\n");
}

TEST_F(RosterProgram, CtrlCLeavesAnEarlierOutputAndNoTemporaryFile) {
    // Pictures over the size limit, each encoded again: a conversion that
    // lasts long enough to be interrupted once its temporary file is there.
    write_file(folder / "写真" / "large.jpg", sim::make_jpeg(1600, 1200, 3, 700 * 1024));
    // All rows name the same large picture, but the ids 0 to 1999 differ, so no row is a repeat of
    // another.
    std::string text = "userId,写真\n";
    for (int i = 0; i < 2000; ++i) text += std::to_string(i) + ",写真/large.jpg\n";
    const fs::path file = roster(text);
    write_file(output, "earlier");
    // Not run(), which would wait for the end: the test needs the child while it is still working.
    Child child({"--roster", utf8(file), "--output", utf8(output)}, folder, temp.path());
    const auto temporary = [&] {
        for (const auto& entry : fs::directory_iterator(folder))
            if (utf8(entry.path().filename()).find(".tmp-") != std::string::npos) return true;
        return false;
    };
    // Up to 30000 sleeps of at least 1 ms, so some 30 seconds at the least before giving up.
    for (int wait = 0; wait < 30000 && !temporary(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // If this fails the test returns here, and Child's destructor kills and reaps the program.
    ASSERT_TRUE(temporary());
    child.signal(SIGINT);
    const Ended r = child.wait();
    // 130 is 128 + 2, the shell's number for SIGINT, and here it has to be a real exit status: a
    // child ended by the signal itself would give -2.
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("中止しました"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(output), "earlier");
    EXPECT_FALSE(temporary());
}

}  // namespace
}  // namespace brinmoor
