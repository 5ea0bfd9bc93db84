// Verification of dated runs on real files: a file shared by hard links is
// read once, and whatever a run holds that could lead the reading outside it
// (a manifest line, a link, a pipe) is reported for that run, never followed.

#include "history/backup_folder.h"
#include "history/verify.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "history/manifest.h"
#include "history/run_marker.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor::history {
namespace {
namespace fs = std::filesystem;
using test_support::read_file;
using test_support::utf8;
using test_support::write_file;

// Going through u8string has the bytes read as UTF-8 on every platform, not in the system's own
// narrow encoding, which the Japanese picture names need.
fs::path utf8_path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

class Verify : public testing::Test {
protected:
    // A complete run of terminal `terminal` under the backup folder holding
    // these files, its manifest listing each.
    fs::path complete_run(const std::string& terminal, const std::string& name,
                          const std::map<std::string, std::string>& files) {
        const fs::path run = backup / terminal / name;
        fs::create_directories(run / "faces");
        // The digests are taken from the bytes in memory, not from the files written, so the
        // manifest states what each file should hold.
        std::vector<ManifestEntry> entries;
        for (const auto& [path, bytes] : files) {
            write_file(run / utf8_path(path), bytes);
            entries.push_back({path, sha256(bytes)});
        }
        write_manifest(run, entries);
        // An empty record is enough to make the run count as complete; its persons play no part in
        // these tests.
        mark_complete(run, {});
        return run;
    }

    // A file outside every run, which no verification may read.
    fs::path secret() {
        // Makes the folder when it is gone, so this can be called again after a case has cleared
        // it. The 100000 bytes are far more than a test run holds, so reading them would show in
        // the byte count.
        fs::create_directories(outside);
        write_file(outside / "secret.jpg", std::string(100000, 's'));
        return outside / "secret.jpg";
    }

    // Must stay the first member: the two paths below are initialised from it, in order of
    // declaration.
    test_support::TempDir temp{"verify"};
    fs::path backup = temp.path() / "backup";
    fs::path outside = temp.path() / "outside";
};

TEST_F(Verify, LinkedFilesAreReadOnceAndEveryRunReported) {
    const std::map<std::string, std::string> first{{"out.csv", "a\r\n1\r\n"},
                                                   {"faces/1_山田.jpg", std::string(1000, 'y')},
                                                   {"faces/2_佐藤.jpg", std::string(2000, 's')}};
    const fs::path run1 = complete_run("t", "2026-12-15_030000", first);
    // The next night: a new table, the same pictures as links.
    const fs::path run2 = backup / "t" / "2026-12-16_030000";
    // Built by hand, since complete_run would write the pictures as separate copies and there
    // would be no shared file to read once.
    fs::create_directories(run2 / "faces");
    write_file(run2 / "out.csv", "a\r\n2\r\n");
    std::vector<ManifestEntry> entries{{"out.csv", sha256("a\r\n2\r\n")}};
    for (const char* picture : {"faces/1_山田.jpg", "faces/2_佐藤.jpg"}) {
        fs::create_hard_link(run1 / utf8_path(picture), run2 / utf8_path(picture));
        entries.push_back({picture, sha256(first.at(picture))});
    }
    write_manifest(run2, entries);
    mark_complete(run2, {});
    // A run made before manifests, and a newer one that never completed.
    const fs::path old = complete_run("t", "2026-12-14_030000", {{"out.csv", "old"}});
    // The run keeps its mark but has nothing to check against, so it is expected as unverifiable
    // and not as damaged.
    fs::remove(old / manifest_name);
    // This run has no mark. It must neither be reported nor count as the newest complete one,
    // although its date is the latest.
    fs::create_directories(backup / "t" / "2026-12-17_030000" / "faces");
    write_file(backup / "t" / "2026-12-17_030000" / "out.csv", "cut");

    std::uint64_t planned = 0;
    std::vector<std::string> told;
    VerifyEvents events;
    events.planned = [&](std::uint64_t total, std::size_t) { planned = total; };
    events.run_verified = [&](const TerminalVerification&, const RunVerification& run) {
        told.push_back(utf8(run.folder.filename()));
    };
    const Verification v = verify_terminals(terminal_folders(backup, TerminalFolders::DatedRuns), events);

    // Each table is 6 bytes (a, CR, LF, a digit, CR, LF) and the two pictures are 1000 and 2000,
    // so 3012 in all. The linked pictures count once, and neither the run without a manifest nor
    // the unfinished one adds its 3 bytes.
    const std::uint64_t once = 6 + 1000 + 2000 + 6;
    EXPECT_EQ(v.bytes_read, once);
    // The total announced beforehand must already leave out the second link, or progress would
    // never reach it.
    EXPECT_EQ(planned, once);
    // Runs are reported from the oldest to the newest, the unverifiable one included.
    EXPECT_EQ(told, (std::vector<std::string>{"2026-12-14_030000", "2026-12-15_030000",
                                              "2026-12-16_030000"}));
    ASSERT_EQ(v.terminals.size(), 1u);
    const TerminalVerification& t = v.terminals[0];
    EXPECT_TRUE(t.found);
    EXPECT_EQ(t.newest_complete, "2026-12-16_030000");
    ASSERT_EQ(t.runs.size(), 3u);
    EXPECT_TRUE(t.runs[0].unverifiable);
    EXPECT_FALSE(t.runs[0].damaged());
    for (const RunVerification* run : {&t.runs[1], &t.runs[2]}) {
        EXPECT_FALSE(run->unverifiable);
        EXPECT_FALSE(run->damaged());
        // Both runs count three files, although the pictures' bytes were read only once for the
        // two.
        EXPECT_EQ(run->files, 3u);
    }
}

TEST_F(Verify, WhatLeadsOutsideTheRunIsReportedAndNeverFollowed) {
    const fs::path secret_file = secret();
    // The true digest of the outside file. Were a planted line followed, its content would match,
    // so only a refusal of the path itself can make the run damaged.
    const std::string secret_line = hex_text(sha256(read_file(secret_file)));
    const std::map<std::string, std::string> files{{"out.csv", "table"},
                                                   {"faces/1_a.jpg", "picture"}};
    // Uses the error code form, so a system that does not let the user make links gives false and
    // the case is skipped instead of throwing.
    const auto symlink_made = [](const fs::path& to, const fs::path& link, bool folder) {
        std::error_code ec;
        folder ? fs::create_directory_symlink(to, link, ec) : fs::create_symlink(to, link, ec);
        return !ec;
    };
    const struct {
        std::string name;
        // Spoils the run; false when this system cannot make what it needs.
        std::function<bool(const fs::path& run)> spoil;
        RunFault fault;
        std::vector<std::string> unreadable;  // paths, none of them read
        std::vector<std::string> unlisted;
    } cases[] = {
        {"dot-dot line",
         [&](const fs::path& run) {
             // From backup/t/<run> three steps up lead to the temporary folder, so the path
             // reaches the real file. The other lines stay valid: one such line is enough for the
             // whole manifest to be refused.
             write_file(run / manifest_name, read_file(run / manifest_name) + secret_line +
                                                 "  ../../../outside/secret.jpg\n");
             return true;
         },
         RunFault::ManifestUnreadable,
         {},
         {}},
        {"absolute line",
         [&](const fs::path& run) {
             write_file(run / manifest_name, read_file(run / manifest_name) + secret_line + "  " +
                                                 secret_file.generic_string() + "\n");
             return true;
         },
         RunFault::ManifestUnreadable,
         {},
         {}},
        {"drive letter line",
         [&](const fs::path& run) {
             // Outside Windows this would be an ordinary relative path; it is expected to be
             // refused there too.
             write_file(run / manifest_name, secret_line + "  C:/outside/secret.jpg\n");
             return true;
         },
         RunFault::ManifestUnreadable,
         {},
         {}},
        {"picture is a link",
         [&](const fs::path& run) {
             fs::remove(run / "faces" / "1_a.jpg");
             return symlink_made(secret_file, run / "faces" / "1_a.jpg", false);
         },
         RunFault::None,
         {"faces/1_a.jpg"},
         {}},
        {"faces is a link",
         [&](const fs::path& run) {
             // The whole folder moves out and the big file takes the picture's place in it, so
             // reading faces/1_a.jpg through the link would reach those 100000 bytes. The picture
             // is then expected as unreadable and the link itself as unlisted.
             fs::rename(run / "faces", outside / "faces");
             fs::rename(secret_file, outside / "faces" / "1_a.jpg");
             return symlink_made(outside / "faces", run / "faces", true);
         },
         RunFault::None,
         {"faces/1_a.jpg"},
         {"faces"}},
        {"manifest is a link",
         [&](const fs::path& run) {
             // The manifest's content is unchanged and would verify; being a link is the only
             // fault.
             fs::rename(run / manifest_name, outside / manifest_name);
             return symlink_made(outside / manifest_name, run / manifest_name, false);
         },
         RunFault::ManifestIsLink,
         {},
         {}},
        {"run folder is a link",
         [&](const fs::path& run) {
             fs::rename(run, outside / "run");
             return symlink_made(outside / "run", run, true);
         },
         RunFault::FolderIsLink,
         {},
         {}},
#ifndef _WIN32
        {"picture is a pipe",
         [&](const fs::path& run) {
             // Opening a pipe that has no writer blocks, so a verification that simply opened the
             // file would hang here rather than fail.
             fs::remove(run / "faces" / "1_a.jpg");
             return ::mkfifo((run / "faces" / "1_a.jpg").c_str(), 0600) == 0;
         },
         RunFault::None,
         {"faces/1_a.jpg"},
         {}},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from new folders, because the spoiling moves files between them and may
        // carry off the outside file.
        fs::remove_all(backup);
        fs::remove_all(outside);
        secret();
        const fs::path run = complete_run("t", "2026-12-16_030000", files);
        if (!c.spoil(run)) {
            std::printf("skipped (no such link here): %s\n", c.name.c_str());
            continue;
        }
        const Verification v = verify_terminals({backup / "t"});
        ASSERT_EQ(v.terminals.size(), 1u);
        ASSERT_EQ(v.terminals[0].runs.size(), 1u);
        const RunVerification& r = v.terminals[0].runs[0];
        EXPECT_TRUE(r.damaged());
        EXPECT_EQ(r.fault, c.fault);
        if (c.fault == RunFault::ManifestUnreadable) {
            EXPECT_NE(r.fault_detail.find(manifest_name), std::string::npos) << r.fault_detail;
        }
        std::vector<std::string> unreadable;
        for (const UnreadFile& f : r.unreadable) {
            unreadable.push_back(f.path);
            // These files are refused for what they are, so no reason is set. The text after << is
            // evaluated only on failure, when there is a reason to print.
            EXPECT_FALSE(f.reason) << *f.reason;
        }
        EXPECT_EQ(unreadable, c.unreadable);
        EXPECT_EQ(r.unlisted, c.unlisted);
        EXPECT_TRUE(r.missing.empty());
        EXPECT_TRUE(r.changed.empty());
        // Only the run's own files were read: never the one outside.
        EXPECT_LT(v.bytes_read, 100u);
    }
}

}  // namespace
}  // namespace brinmoor::history
