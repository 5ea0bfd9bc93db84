/*
 * Checks how a person's picture gets its file name, how the JPEG data URL header is found, and how
 * save_face_image turns a data URL into a file. The name tests compare cleaned names with expected
 * ones and make sure the path stays directly inside its folder. The save tests write into a
 * temporary folder and then read back both the picture and the folder's listing, so a changed
 * earlier picture or a leftover temporary file is noticed as well.
 */
#include "core/export/face_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/export/data_url_header.h"
#include "core/text/base64.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor {
namespace {
namespace fs = std::filesystem;
using test_support::TempDir;

using test_support::utf8;
using test_support::read_file;
using test_support::write_file;

// The folder has to exist: directory_iterator throws otherwise, which fails the test.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(utf8(entry.path().filename()));
    return names;
}

TEST(FaceFileName, ReplacesWhatAFileNameCannotHold) {
    // The file name is the cleaned user_id, an underscore, the cleaned name and ".jpg". In the NUL
    // row "a", NUL, "b" becomes "a_b", then come the joining underscore and one for each of the
    // three controls, giving "a_b____.jpg". U+0085 takes two bytes in UTF-8 but becomes a single
    // underscore.
    const struct {
        const char* label;
        // std::string and not const char*, so that a row can hold a NUL: std::string("a\0b", 3)
        // keeps all three characters, where a C string would end after the first.
        std::string user_id, name, file_name;
    } cases[] = {
        {"plain", "1001", "山田", "1001_山田.jpg"},
        {"ideographic space stays", "1001", "山田\u3000太郎", "1001_山田\u3000太郎.jpg"},
        {"parent folder", "../x", "..", ".._x_...jpg"},
        {"slash and backslash", "a\\b", "c/d", "a_b_c_d.jpg"},
        {"every reserved sign", "/\\:*?\"<>|", "", "__________.jpg"},
        {"drive letter", "C:", "x", "C__x.jpg"},
        {"NUL and other ASCII controls", std::string("a\0b", 3), "\t\x1f\x7f", "a_b____.jpg"},
        {"C1 controls, not the characters after them", "x\u0085y\u009f", "\u00a0é", "x_y__\u00a0é.jpg"},
        {"both empty", "", "", "_.jpg"},
        {"bytes that are no UTF-8: stray, cut, overlong, a surrogate", "\xFF" "a\xE5\xB1",
         "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80", "_a___________.jpg"},
        {"every length of well-formed UTF-8", "a\u00e9", "\u5c71\U0001F600", "a\u00e9_\u5c71\U0001F600.jpg"},
        {"Windows device before the first dot", "CON.1", "x", "_CON.1_x.jpg"},
        {"device in lower case with trailing blanks", "nul  .a", "", "_nul  .a_.jpg"},
        {"numbered ports", "COM1.", "b", "_COM1._b.jpg"},
        {"port with a superscript digit", "lpt\u00b9.x", "", "_lpt\u00b9.x_.jpg"},
        {"a device name inside a longer stem is no device", "CON", "x", "CON_x.jpg"},
        {"longer names are no devices", "CONSOLE.x", "", "CONSOLE.x_.jpg"},
        {"two-digit ports are no devices", "COM10.x", "", "COM10.x_.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Device names are judged on the joined name up to its first dot. "CON.1" with "x" begins
        // with the stem CON and gets an underscore in front, while "CON" with "x" has the stem
        // CON_x and stays as it is.
        const std::string file_name = face_file_name(c.user_id, c.name);
        EXPECT_EQ(file_name, c.file_name);
        // Whatever the values, the picture is a direct child of its folder.
        const fs::path path = face_file_path("faces", c.user_id, c.name);
        // A separator left in either value would move the parent away from "faces".
        EXPECT_EQ(utf8(path.parent_path()), "faces");
        EXPECT_EQ(utf8(path.filename()), c.file_name);
    }
}

TEST(FaceFileName, JapaneseNameLandsInTheFolderUnchanged) {
    TempDir dir;
    const fs::path path = face_file_path(dir.path(), "1001", "山田\u3000太郎");
    save_face_image(path, "data:image/jpeg;base64,TWFu");
    // The name is read back from the directory, so this also covers the way from the path to the
    // disk and not just the string that was built.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"1001_山田\u3000太郎.jpg"});
}

// The colon scan must find exactly what a plain search finds, from every start.
TEST(FindJpegHeader, AgreesWithAPlainSearch) {
    const std::string h(jpeg_header);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"no colon", "TWFuTWFu"},
        {"header alone", h},
        {"header in front", h + "TWFu"},
        {"header inside and at the end", "TW" + h + "Fu" + h},
        {"two in a row", h + h},
        {"colon first, before any header could start", ":" + h},
        {"other data URL headers", "data:image/png;base64,TW" + h.substr(0, 10) + ":" + h},
        {"cut header at the end", "TWFu" + h.substr(0, 22)},
        {"header behind a longer prefix", "datadata:image/jpeg;base64,TWFu"},
    };
    for (const auto& [label, text] : cases) {
        SCOPED_TRACE(label);
        const std::string_view view = text;
        // The last start is the end of the text itself, where both searches must find nothing. In
        // the row with the longer prefix the header begins at offset 4: starts 0 to 4 must give 4,
        // and from 5 on there is no match.
        for (std::size_t from = 0; from <= text.size(); ++from)
            EXPECT_EQ(find_jpeg_header(view, from), view.find(jpeg_header, from)) << "from " << from;
    }
}

struct SaveCase {
    const char* label;
    // nullopt means that no file stands at the picture's name before the save.
    std::optional<std::string> existing;  // content of an earlier picture
    std::string data_url;
    // An empty string is a success that leaves an empty file, which is different from nullopt.
    std::optional<std::string> written;   // nullopt: fails with the error below
    std::string error;                    // after the file's name
};

TEST(SaveFaceImage, WritesOnlyWhatDecodes) {
    const std::string png_url = "data:image/png;base64,TWFu";
    // Offsets in the errors count from the text left after the JPEG headers are removed, so "TWF"
    // behind such a header is reported from offset 0. A png header stays in: its 19 data
    // characters and the 4 of "TWFu" make 23, five full groups and 3 over, the first of them at
    // offset 23.
    const std::vector<SaveCase> cases = {
        {"new picture", std::nullopt, "data:image/jpeg;base64,TWFu", "Man", ""},
        {"no header: decoded whole", std::nullopt, "TWFu", "Man", ""},
        {"every header occurrence removed", std::nullopt,
         "data:image/jpeg;base64,TW\r\ndata:image/jpeg;base64,Fu", "Man", ""},
        {"empty text gives an empty picture", std::nullopt, "", "", ""},
        {"header alone gives an empty picture", std::nullopt, "data:image/jpeg;base64,", "", ""},
        {"an existing picture is replaced", "old bytes", "data:image/jpeg;base64,TQ==", "M", ""},
        {"png header: existing picture unchanged", "old bytes", png_url, std::nullopt,
         ": Base64 text ends inside a group: 3 data characters from offset 23 on, and no padding ends them"},
        {"unfinished group: no picture made", std::nullopt, "data:image/jpeg;base64,TWF", std::nullopt,
         ": Base64 text ends inside a group: 3 data characters from offset 0 on, and no padding ends them"},
        {"non-ASCII: existing picture unchanged", "old bytes", "data:image/jpeg;base64,TW\xE3\x80\x80",
         std::nullopt, ": Base64 text holds the non-ASCII byte 0xE3 at offset 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const fs::path picture = dir.path() / u8"1001_山田.jpg";
        if (c.existing) write_file(picture, *c.existing);

        if (c.written) {
            // Called outside a try block, so an exception in a row that should succeed fails the
            // test.
            save_face_image(picture, c.data_url);
            EXPECT_EQ(read_file(picture), *c.written);
        } else {
            try {
                save_face_image(picture, c.data_url);
                ADD_FAILURE() << "saved";
            } catch (const Base64Error& e) {
                // The error is still a Base64Error after the file's name was put in front, so a
                // caller can tell a decoding failure from a failure of the disk.
                EXPECT_EQ(e.what(), "face picture '" + utf8(picture) + "'" + c.error);
            }
            if (c.existing) {
                EXPECT_EQ(read_file(picture), *c.existing);
            }
        }
        // Nothing else is left in the folder: no temporary file, no cut picture.
        const bool picture_expected = c.existing || c.written;
        EXPECT_EQ(names_in(dir.path()),
                  picture_expected ? std::set<std::string>{"1001_山田.jpg"} : std::set<std::string>{});
    }
}

// However the picture comes into being, it is a file like any other new one:
// readable by whoever the folder's new files are readable by.
TEST(SaveFaceImage, NewPictureHasTheRightsOfAnyNewFile) {
    TempDir dir;
    // Made by a plain stream in the same folder, it shows which rights a new file gets here; the
    // test compares with it instead of fixing a mode that depends on the process and the system.
    const fs::path other = dir.path() / "other.txt";
    std::ofstream(other) << "x";
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing);
        const fs::path picture = dir.path() / "1001_x.jpg";
        if (existing) write_file(picture, "old bytes");
        save_face_image(picture, "data:image/jpeg;base64,TWFu");
        EXPECT_EQ(read_file(picture), "Man");
        EXPECT_EQ(fs::status(picture).permissions(), fs::status(other).permissions());
        // Clears the name so that the second round begins with the file it writes itself.
        fs::remove(picture);
    }
}

TEST(SaveFaceImage, MissingFolderFailsAndIsNotCreated) {
    TempDir dir;
    const fs::path folder = dir.path() / "faces";
    const fs::path picture = folder / "1001_x.jpg";
    try {
        save_face_image(picture, "data:image/jpeg;base64,TWFu");
        ADD_FAILURE() << "saved";
    } catch (const std::runtime_error& e) {
        // The message names the picture and the folder, and the folder alone is what is missing.
        EXPECT_EQ(e.what(), "face picture '" + utf8(picture) + "': the folder '" + utf8(folder) +
                                "' does not exist");
    }
    EXPECT_FALSE(fs::exists(folder));
}

// A picture name of the longest length the file system takes used to fail:
// the temporary file beside it carried the whole name plus a suffix.
TEST(SaveFaceImage, LongestNameTheFileSystemTakesIsSaved) {
    std::string kanji;
    for (int i = 0; i < 83; ++i) kanji += "山";
    // Each 山 takes 3 bytes in UTF-8, so 83 of them are 249 bytes, and "12.jpg" brings the name to
    // 255, the same length in bytes as the first name. The name of 200 leaves some room, but not
    // for a long suffix.
    const std::vector<std::string> names = {std::string(255, 'a'), std::string(200, 'b'),
                                            kanji.substr(0, 249) + "12.jpg"};
    for (const auto& name : names) {
        SCOPED_TRACE(name.size());
        TempDir dir;
        const fs::path picture = dir.path() / fs::path(std::u8string(name.begin(), name.end()));
        save_face_image(picture, "data:image/jpeg;base64,TWFu");
        EXPECT_EQ(read_file(picture), "Man");
        // The listing must hold this one name, so whatever the save used on the way has to be
        // gone.
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{name});
    }
}

}  // namespace
}  // namespace brinmoor
