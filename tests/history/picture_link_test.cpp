// A picture linked to an earlier run's file only when their bytes are the
// same, never through a link planted in the earlier run, never over a file.

#include "history/picture_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor::history {
namespace {
namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

class PictureLink : public testing::Test {
protected:
    test_support::TempDir temp{"picture-link"};
    fs::path earlier = temp.path() / "earlier.jpg";
    fs::path target = temp.path() / "target.jpg";
};

TEST_F(PictureLink, LinksOnlyTheSameBytes) {
    const std::string bytes(150000, 'x');
    std::string last_differs = bytes;
    last_differs.back() = 'y';
    const struct {
        const char* what;
        std::string earlier;  // "" for none
        EarlierPicture expected;
    } cases[] = {
        {"same", bytes, EarlierPicture::Same},
        {"shorter", bytes.substr(1), EarlierPicture::Different},
        {"longer", bytes + "x", EarlierPicture::Different},
        {"last byte differs", last_differs, EarlierPicture::Different},
        {"none", "", EarlierPicture::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(earlier);
        fs::remove(target);
        if (!c.earlier.empty()) write_file(earlier, c.earlier);
        const LinkAttempt attempt =
            link_if_unchanged(earlier, target, bytes, sha256(bytes), nullptr);
        EXPECT_EQ(attempt.earlier, c.expected);
        EXPECT_EQ(attempt.linked, c.expected == EarlierPicture::Same);
        EXPECT_EQ(fs::exists(target), attempt.linked);
        if (attempt.linked) {
            EXPECT_TRUE(fs::equivalent(earlier, target));
            EXPECT_EQ(read_file(target), bytes);
        }
        if (!c.earlier.empty()) {
            EXPECT_EQ(read_file(earlier), c.earlier);
        }
    }
}

TEST_F(PictureLink, AFileInTheWayStaysAsItIs) {
    write_file(earlier, "jpeg");
    write_file(target, "other");
    const LinkAttempt attempt = link_if_unchanged(earlier, target, "jpeg", sha256("jpeg"), nullptr);
    EXPECT_EQ(attempt.earlier, EarlierPicture::Same);
    EXPECT_FALSE(attempt.linked);
    EXPECT_EQ(read_file(target), "other");
}

TEST_F(PictureLink, ALinkPlantedInTheEarlierRunIsNotFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows";
#else
    const fs::path elsewhere = temp.path() / "elsewhere.jpg";
    write_file(elsewhere, "jpeg");
    fs::create_symlink(elsewhere, earlier);
    const LinkAttempt attempt = link_if_unchanged(earlier, target, "jpeg", sha256("jpeg"), nullptr);
    EXPECT_EQ(attempt.earlier, EarlierPicture::None);
    EXPECT_FALSE(attempt.linked);
    EXPECT_FALSE(fs::exists(target));
#endif
}

// The earlier run's record stands for the file's bytes only while the file
// keeps the stamp it was recorded with.
TEST_F(PictureLink, ARecordedDigestStandsForTheBytesWhileTheFileIsUntouched) {
    const std::string bytes = "the picture";
    write_file(earlier, bytes);
    const RecordedPicture record{*plain_file_stamp(earlier), sha256(bytes)};

    LinkAttempt attempt = link_if_unchanged(earlier, target, bytes, sha256(bytes), &record);
    EXPECT_EQ(attempt.earlier, EarlierPicture::Same);
    EXPECT_TRUE(attempt.linked);
    fs::remove(target);

    const std::string other = "the pictura";
    attempt = link_if_unchanged(earlier, target, other, sha256(other), &record);
    EXPECT_EQ(attempt.earlier, EarlierPicture::Different);
    EXPECT_FALSE(fs::exists(target));

    // Changed in place after the record: read again, and found to differ
    // from the recorded bytes, which the terminal still sends: damaged.
    const auto recorded_time = fs::last_write_time(earlier);
    write_file(earlier, other);
    fs::last_write_time(earlier, recorded_time + std::chrono::hours(1));
    ASSERT_NE(*plain_file_stamp(earlier), record.stamp);
    attempt = link_if_unchanged(earlier, target, bytes, sha256(bytes), &record);
    EXPECT_EQ(attempt.earlier, EarlierPicture::Damaged);
    EXPECT_FALSE(fs::exists(target));
}

// Silent corruption keeps the size and the times: the record would stand for
// the damaged bytes, so only a read back finds it.
TEST_F(PictureLink, AReadBackFindsDamageThatKeptTheStamp) {
    const std::string bytes = "the picture";
    write_file(earlier, bytes);
    // A whole second, which every system's call that sets a time keeps.
    const auto recorded_time = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(earlier));
    fs::last_write_time(earlier, recorded_time);
    const RecordedPicture record{*plain_file_stamp(earlier), sha256(bytes)};
    write_file(earlier, "the pictura");
    fs::last_write_time(earlier, recorded_time);
    ASSERT_EQ(*plain_file_stamp(earlier), record.stamp);

    const struct {
        const char* label;
        bool read_back;
        EarlierPicture earlier;
    } cases[] = {
        {"trusting the record", false, EarlierPicture::Same},
        {"read back", true, EarlierPicture::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const LinkAttempt attempt =
            link_if_unchanged(earlier, target, bytes, sha256(bytes), &record, c.read_back);
        EXPECT_EQ(attempt.earlier, c.earlier);
        EXPECT_EQ(attempt.linked, c.earlier == EarlierPicture::Same);
        fs::remove(target);
    }
    // Undamaged, a read back links as the record would.
    write_file(earlier, bytes);
    EXPECT_TRUE(link_if_unchanged(earlier, target, bytes, sha256(bytes), &record, true).linked);
}

}  // namespace
}  // namespace brinmoor::history
