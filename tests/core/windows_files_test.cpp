// The files an export leaves behind, checked the way a Windows PC sees them:
// names that only survive when paths are built from UTF-8 (not the ANSI code
// page), files replaced in place, bytes written without newline translation,
// and numbers that do not follow the user's regional settings. The tests are
// portable and run natively as well as under wine.

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <locale>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/export/face_image.h"
#include "core/files/file_replace.h"
#include "core/files/native_file.h"
#include "core/json/json.h"
#include "core/table/cell_text.h"
#include "core/table/person_table.h"

namespace {

namespace fs = std::filesystem;
using brinmoor::json::Array;
using brinmoor::json::Object;
using brinmoor::json::Value;

fs::path from_utf8(std::string_view utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string to_utf8(const fs::path& p) {
    const std::u8string u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + to_utf8(p));
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + to_utf8(p));
}

// The names in a folder as UTF-8, read back through the file system.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(to_utf8(entry.path().filename()));
    return names;
}

// A fresh working directory whose own name needs more than the ANSI code page:
// Japanese text, the ideographic space and a character beyond U+FFFF.
class WorkDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        dir_ = fs::temp_directory_path() /
               from_utf8("brinmoor-書き出し\u3000𠮷-" + std::to_string(seed()));
        fs::create_directory(dir_);
        fs::create_directory(dir_ / "faces");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    fs::path dir_;
};

Value record(std::string person_id, std::string user_id, std::string name) {
    return Value(Object{{"personId", Value(std::move(person_id))},
                        {"userId", Value(std::move(user_id))},
                        {"name", Value(std::move(name))}});
}

// --- Names -----------------------------------------------------------------

struct FaceName {
    const char* user_id;
    const char* name;
    const char* file;  // as listed by the file system, UTF-8
};

using FaceNamesTest = WorkDir;

TEST_F(FaceNamesTest, PicturesKeepTheirUnicodeNamesOnDisk) {
    const FaceName cases[] = {
        {"1001", "山田", "1001_山田.jpg"},
        {"1002", "山田\u3000太郎", "1002_山田\u3000太郎.jpg"},
        {"1003", "𠮷野家", "1003_𠮷野家.jpg"},
        {"1004", "絵文字😀", "1004_絵文字😀.jpg"},
        {"ｶﾀｶﾅ", "Müller", "ｶﾀｶﾅ_Müller.jpg"},
        // On Windows a colon would open an alternate data stream and the other
        // characters are refused; all must land as plain files in faces/.
        {"10:05", "a/b\\c*d?e\"f<g>h|i", "10_05_a_b_c_d_e_f_g_h_i.jpg"},
        {"1006", "tab\there", "1006_tab_here.jpg"},
    };
    std::set<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(brinmoor::face_file_name(c.user_id, c.name), c.file);
        // The path the export builds, from the same UTF-8 values.
        brinmoor::save_face_image(brinmoor::face_file_path(dir_ / "faces", c.user_id, c.name),
                                  "data:image/jpeg;base64,/9j/4AAQ");
        EXPECT_EQ(read_bytes(dir_ / "faces" / from_utf8(c.file)),
                  std::string("\xFF\xD8\xFF\xE0\x00\x10", 6));
        expected.insert(c.file);
    }
    EXPECT_EQ(names_in(dir_ / "faces"), expected);
}

using TableNamesTest = WorkDir;

TEST_F(TableNamesTest, TableInAUnicodeFolderHoldsUtf8Text) {
    const Value data(Array{record("p1", "u1", "山田\u3000太郎"), record("p2", "u2", "𠮷田")});
    brinmoor::write_person_table(data, dir_ / "out.csv");

    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"faces", "out.csv"}));
    EXPECT_EQ(read_bytes(dir_ / "out.csv"),
              ",personId,userId,name\r\n"
              "0,p1,u1,山田\u3000太郎\r\n"
              "1,p2,u2,𠮷田\r\n");
}

// --- Replacing -------------------------------------------------------------

using ReplaceTest = WorkDir;

TEST_F(ReplaceTest, TableAndPictureReplaceEarlierFilesWhole) {
    const fs::path table = dir_ / "out.csv";
    const fs::path picture = dir_ / "faces" / from_utf8("1001_山田\u3000太郎.jpg");
    write_bytes(table, std::string(4096, 'x'));
    write_bytes(picture, std::string(4096, 'y'));

    brinmoor::write_person_table(Value(Array{}), table);
    brinmoor::save_face_image(picture, "QUJD");

    EXPECT_EQ(read_bytes(table), "\"\"\r\n");
    EXPECT_EQ(read_bytes(picture), "ABC");
    // No temporary file is left beside either target.
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"faces", "out.csv"}));
    EXPECT_EQ(names_in(dir_ / "faces"), (std::set<std::string>{to_utf8(picture.filename())}));
}

TEST_F(ReplaceTest, FailedReplacementLeavesTheEarlierFile) {
    const fs::path target = dir_ / from_utf8("𠮷.csv");
    write_bytes(target, "good\r\n");

    try {
        brinmoor::replace_file(target, [](std::ostream& out) {
            out << "half";
            throw std::runtime_error("writer gave up");
        });
        FAIL() << "the writer's failure was swallowed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "writer gave up");
    }
    try {
        brinmoor::replace_file(dir_ / "missing" / "out.csv", "bytes");
        FAIL() << "a missing folder was not reported";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("out.csv"), std::string::npos) << e.what();
    }

    EXPECT_EQ(read_bytes(target), "good\r\n");
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"faces", "𠮷.csv"}));
}

// Windows refuses to rename over a file that another program holds open
// without delete sharing; elsewhere the rename goes through. Either way the
// result is whole: the new bytes, or an error naming the file and the old ones.
TEST_F(ReplaceTest, TargetHeldOpenIsReplacedOrReportedNeverCut) {
    const fs::path target = dir_ / "out.csv";
    write_bytes(target, "old\r\n");
    {
        std::ifstream reader(target, std::ios::binary);
        ASSERT_TRUE(reader);
        try {
            brinmoor::replace_file(target, "new\r\n");
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("out.csv"), std::string::npos) << e.what();
        }
    }
    const std::string bytes = read_bytes(target);
    EXPECT_TRUE(bytes == "old\r\n" || bytes == "new\r\n") << bytes;
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"faces", "out.csv"}));
}

// As Excel holds an open workbook (read and write, others may only read), and
// some viewers a picture: the replace is refused, the earlier bytes stay, no
// temporary file is left, and the failure says the file is in use in
// Windows's own words. A picture that is unchanged needs no replace at all.
TEST_F(ReplaceTest, FileHeldAsExcelHoldsItIsReportedInUse) {
#ifndef _WIN32
    GTEST_SKIP() << "only Windows has sharing modes";
#else
    const fs::path table = dir_ / "out.csv";
    const fs::path picture = dir_ / "faces" / from_utf8("1001_山田\u3000太郎.jpg");
    write_bytes(table, "old\r\n");
    write_bytes(picture, "old picture");
    const auto hold = [](const fs::path& p) {
        return CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const struct {
        fs::path target;
        std::string earlier;
        std::function<void()> replace;
    } cases[] = {
        {table, "old\r\n", [&] { brinmoor::write_person_table(Value(Array{}), table); }},
        {picture, "old picture", [&] { brinmoor::write_face_image(picture, "new picture"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.target));
        HANDLE held = hold(c.target);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        try {
            c.replace();
            ADD_FAILURE() << "a file held open was replaced";
        } catch (const brinmoor::FileError& e) {
            const std::string message = e.what();
            EXPECT_TRUE(e.in_use()) << message;
            EXPECT_NE(message.find(to_utf8(c.target.filename())), std::string::npos) << message;
            EXPECT_NE(message.find("(Windows error 32)"), std::string::npos) << message;
            EXPECT_EQ(message.find("Permission denied"), std::string::npos) << message;
            EXPECT_EQ(message.find("Input/output error"), std::string::npos) << message;
        }
        CloseHandle(held);
        EXPECT_EQ(read_bytes(c.target), c.earlier);
    }
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"faces", "out.csv"}));
    EXPECT_EQ(names_in(dir_ / "faces"), (std::set<std::string>{to_utf8(picture.filename())}));

    HANDLE held = hold(picture);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_NO_THROW(brinmoor::write_face_image(picture, "old picture"));
    CloseHandle(held);
#endif
}

// --- Bytes -----------------------------------------------------------------

using TableBytesTest = WorkDir;

// Opened in text mode on Windows, every LF would gain a CR: "\r\r\n" at line
// ends and changed bytes inside quoted fields.
TEST_F(TableBytesTest, LineEndsAndFieldBreaksAreWrittenUntranslated) {
    const Value data(Array{record("p1", "u1", "line\nbreak"), record("p2", "u2", "cr\r\nlf"),
                           record("p3", "u3", "lone\rcr")});
    brinmoor::write_person_table(data, dir_ / "out.csv");
    EXPECT_EQ(read_bytes(dir_ / "out.csv"),
              ",personId,userId,name\r\n"
              "0,p1,u1,\"line\nbreak\"\r\n"
              "1,p2,u2,\"cr\r\nlf\"\r\n"
              "2,p3,u3,\"lone\rcr\"\r\n");
}

TEST_F(TableBytesTest, PictureBytesAreWrittenUnchanged) {
    // Every byte value, CR, LF and Ctrl-Z (end of file in text mode) included.
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                           (i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0);
        text += alphabet[n >> 18 & 63];
        text += alphabet[n >> 12 & 63];
        text += i + 1 < bytes.size() ? alphabet[n >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    const fs::path picture = dir_ / "faces" / from_utf8("1001_山田.jpg");
    brinmoor::save_face_image(picture, "data:image/jpeg;base64," + text);
    EXPECT_EQ(read_bytes(picture), bytes);
}

// --- Numbers and the user's locale ------------------------------------------

// German conventions: a decimal comma and dots between groups of three digits.
struct GermanNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// Sets the C++ global locale (which every new stream picks up) to German
// numbers, and the C locale too where such a locale exists, as on a PC set to
// German. Windows names its locales differently from glibc; wine may have none.
class GermanLocale : public WorkDir {
protected:
    void SetUp() override {
        WorkDir::SetUp();
        saved_cpp_ = std::locale::global(std::locale(std::locale::classic(), new GermanNumbers));
        if (const char* current = std::setlocale(LC_ALL, nullptr)) saved_c_ = current;
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de-DE", "German_Germany.1252", "German"}) {
            if (std::setlocale(LC_ALL, name)) {
                c_locale_ = name;
                break;
            }
        }
    }
    void TearDown() override {
        std::setlocale(LC_ALL, saved_c_.c_str());
        std::locale::global(saved_cpp_);
        WorkDir::TearDown();
    }
    std::locale saved_cpp_;
    std::string saved_c_ = "C";
    std::string c_locale_ = "none available";
};

TEST_F(GermanLocale, FloatingFormIgnoresTheLocale) {
    SCOPED_TRACE("C locale: " + c_locale_);
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {{36.5, "36.5"}, {1234567.25, "1234567.25"}, {0.0001, "0.0001"},
                          {1e-05, "1e-05"}, {1.5e16, "1.5e+16"}, {30.0, "30.0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(brinmoor::floating_form(c.value), c.text);
    }
}

TEST_F(GermanLocale, TableNumbersAndRowNumbersIgnoreTheLocale) {
    SCOPED_TRACE("C locale: " + c_locale_);
    // 1002 rows so that row numbers reach four digits, where grouping would
    // show; the decimal column has an empty row, so its integers are floating.
    Array rows;
    for (int i = 0; i < 1002; ++i) {
        Object r{{"count", Value(brinmoor::json::integer(1234567 + i))}};
        if (i != 1) r.emplace_back("size", Value(brinmoor::json::decimal_text("1234.5")));
        if (i == 0) r.emplace_back("flag", Value(true));
        rows.emplace_back(std::move(r));
    }
    rows[2].as_object()[1].second = Value(brinmoor::json::integer(1000000));
    brinmoor::write_person_table(Value(std::move(rows)), dir_ / "out.csv");

    const std::string text = read_bytes(dir_ / "out.csv");
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    ASSERT_EQ(lines.size(), 1003u);
    EXPECT_EQ(lines[0], ",count,size,flag");
    EXPECT_EQ(lines[1], "0,1234567,1234.5,True");
    EXPECT_EQ(lines[2], "1,1234568,,");
    EXPECT_EQ(lines[3], "2,1234569,1000000.0,");
    EXPECT_EQ(lines[1002], "1001,1235568,1234.5,");
}

TEST_F(GermanLocale, NumbersReadFromRepliesIgnoreTheLocale) {
    SCOPED_TRACE("C locale: " + c_locale_);
    const Value v = brinmoor::json::parse(R"({"size": 1234.5, "tiny": 2.5e-3})");
    EXPECT_EQ(v.find("size")->as_number().to_double(), 1234.5);
    EXPECT_EQ(v.find("tiny")->as_number().to_double(), 2.5e-3);
}

}  // namespace
