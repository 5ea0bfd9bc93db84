// Repair of dated runs on real files: a damaged file healed from a sound copy
// in another run of its terminal, in every run that names it; and whatever is
// unclear (no sound copy, a link, a manifest that does not read, a source
// that changes, a run going on) leaves every file exactly as it was.

#include "history/repair.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history/manifest.h"
#include "history/run_file.h"
#include "history/run_lock.h"
#include "history/run_marker.h"
#include "history/verify.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor::history {
namespace {
namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

fs::path utf8_path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Everything under a folder as it stands: each name's kind, the file it is
// and its bytes' digest (a link's target), so that a change of any shows.
using Tree = std::map<fs::path, std::string>;

Tree tree_of(const fs::path& folder) {
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        if (it->is_symlink()) {
            tree[p] = "link to " + test_support::utf8(fs::read_symlink(p));
        } else if (p.filename() == run_lock_name) {
            // Held without sharing on Windows: not to be read while locked.
            tree[p] = "lock";
        } else if (it->is_directory()) {
            tree[p] = "folder";
        } else {
            std::error_code ec;
            const FileFacts facts = file_facts(p, ec);
            tree[p] = "file " + std::to_string(facts.identity.index) + " " +
                      hex_text(sha256(read_file(p)));
        }
    }
    return tree;
}

const std::string table = "a\r\n1\r\n";
const std::string sound = std::string(3000, 'y');
const std::string spoiled = std::string(1500, 'y') + "x" + std::string(1499, 'y');

class Repair : public testing::Test {
protected:
    // A complete run of terminal t holding these files, its manifest
    // listing each with `listed` bytes where given, else its own.
    fs::path complete_run(const std::string& name, const std::map<std::string, std::string>& files,
                          const std::map<std::string, std::string>& listed = {}) {
        const fs::path run = terminal / name;
        fs::create_directories(run / "faces");
        std::vector<ManifestEntry> entries;
        for (const auto& [path, bytes] : files) {
            write_file(run / utf8_path(path), bytes);
            const auto other = listed.find(path);
            entries.push_back({path, sha256(other == listed.end() ? bytes : other->second)});
        }
        write_manifest(run, entries);
        mark_complete(run, {});
        return run;
    }

    // Three nights sharing one picture through hard links, damaged in the
    // first and so in all three, and a fourth night that holds it sound.
    void shared_damage() {
        const fs::path first = complete_run(
            "2026-12-14_030000", {{"out.csv", table}, {picture, spoiled}}, {{picture, sound}});
        for (const char* name : {"2026-12-15_030000", "2026-12-16_030000"}) {
            const fs::path run = terminal / name;
            fs::create_directories(run / "faces");
            write_file(run / "out.csv", table);
            fs::create_hard_link(first / utf8_path(picture), run / utf8_path(picture));
            write_manifest(run, {{"out.csv", sha256(table)}, {picture, sha256(sound)}});
            mark_complete(run, {});
        }
        complete_run("2026-12-17_030000", {{"out.csv", table}, {picture, sound}});
    }

    // What a run left and why, for the failure messages.
    static std::string left_of(const RunRepair& run) {
        std::string text;
        for (const LeftFile& f : run.left)
            text +=
                f.path + " (" + std::to_string(static_cast<int>(f.reason)) + ") " + f.detail + "\n";
        return text;
    }

    const RunRepair& run_named(const TerminalRepair& t, const std::string& name) {
        for (const RunRepair& run : t.runs)
            if (run.folder.filename() == name) return run;
        throw std::runtime_error("no run " + name);
    }

    test_support::TempDir temp{"repair"};
    fs::path terminal = temp.path() / "backup" / "t";
    fs::path outside = temp.path() / "outside";
    const std::string picture = "faces/1_山田.jpg";
};

TEST_F(Repair, APictureDamagedInThreeLinkedRunsIsHealedInEachFromTheFourth) {
    shared_damage();
    std::map<fs::path, std::string> kept;
    for (const auto& entry : fs::directory_iterator(terminal))
        for (const char* name : {manifest_name, run_marker_name})
            kept[entry.path() / name] = read_file(entry.path() / name);

    const std::vector<TerminalRepair> repaired = repair_terminals({terminal});

    ASSERT_EQ(repaired.size(), 1u);
    ASSERT_EQ(repaired[0].runs.size(), 4u);
    for (const char* name : {"2026-12-14_030000", "2026-12-15_030000", "2026-12-16_030000"}) {
        SCOPED_TRACE(name);
        const RunRepair& run = run_named(repaired[0], name);
        ASSERT_EQ(run.healed.size(), 1u) << left_of(run);
        EXPECT_EQ(run.healed[0].path, picture);
        EXPECT_EQ(run.healed[0].source_run, "2026-12-17_030000");
        EXPECT_TRUE(run.healed[0].linked);
        EXPECT_TRUE(run.left.empty());
        EXPECT_TRUE(run.sound());
        EXPECT_EQ(read_file(terminal / name / utf8_path(picture)), sound);
        EXPECT_TRUE(fs::equivalent(terminal / name / utf8_path(picture),
                                   terminal / "2026-12-17_030000" / utf8_path(picture)));
        EXPECT_FALSE(fs::exists(terminal / name / "faces" / ".repair-0.tmp"));
    }
    EXPECT_TRUE(run_named(repaired[0], "2026-12-17_030000").healed.empty());
    for (const auto& [file, bytes] : kept) EXPECT_EQ(read_file(file), bytes) << file;
    const Verification after = verify_terminals({terminal});
    for (const RunVerification& run : after.terminals[0].runs)
        EXPECT_FALSE(run.damaged()) << run.folder;
    // Healed once, sound again: a second repair finds nothing to do.
    const Tree healed = tree_of(terminal);
    const std::vector<TerminalRepair> again = repair_terminals({terminal});
    for (const RunRepair& run : again[0].runs) EXPECT_TRUE(run.healed.empty() && run.left.empty());
    EXPECT_EQ(tree_of(terminal), healed);
}

// Each case spoils the four nights of shared_damage and names what the repair
// says of the first night, which stays exactly as it was, and so does all
// outside the backup; the two nights that share its damage are healed only
// where a sound copy the repair may use is left.
TEST_F(Repair, WhatIsUnclearOrLeadsOutsideLeavesEveryFileAsItWas) {
    const auto symlink_made = [](const fs::path& to, const fs::path& link, bool folder) {
        std::error_code ec;
        folder ? fs::create_directory_symlink(to, link, ec) : fs::create_symlink(to, link, ec);
        return !ec;
    };
    const fs::path newest = terminal / "2026-12-17_030000";
    const struct {
        std::string name;
        // Spoils the history; false when this system cannot make what it needs.
        std::function<bool()> spoil;
        std::optional<RunRepair::State> state;  // of the first night; none: the terminal alone
        std::vector<std::pair<std::string, LeftReason>> left;
        bool others_healed;
    } cases[] = {
        {"no sound copy anywhere",
         [&] {
             fs::remove_all(newest);
             return true;
         },
         RunRepair::State::Checked,
         {{picture, LeftReason::NoSoundCopy}},
         false},
        {"the sound copy is a link out of the backup",
         [&] {
             fs::rename(newest / utf8_path(picture), outside / "sound.jpg");
             return symlink_made(outside / "sound.jpg", newest / utf8_path(picture), false);
         },
         RunRepair::State::Checked,
         {{picture, LeftReason::NoSoundCopy}},
         false},
        {"the sound copy's folder is a link",
         [&] {
             fs::rename(newest / "faces", outside / "faces");
             return symlink_made(outside / "faces", newest / "faces", true);
         },
         RunRepair::State::Checked,
         {{picture, LeftReason::NoSoundCopy}},
         false},
        {"the sound copy's run is a link",
         [&] {
             fs::rename(newest, outside / "run");
             return symlink_made(outside / "run", newest, true);
         },
         RunRepair::State::Checked,
         {{picture, LeftReason::NoSoundCopy}},
         false},
        {"the damaged file is a link",
         [&] {
             const fs::path first = terminal / "2026-12-14_030000" / utf8_path(picture);
             fs::remove(first);
             write_file(outside / "spoiled.jpg", spoiled);
             return symlink_made(outside / "spoiled.jpg", first, false);
         },
         RunRepair::State::Checked,
         {{picture, LeftReason::NotPlainFile}},
         true},
        {"a manifest line it cannot read",
         [&] {
             const fs::path first = terminal / "2026-12-14_030000";
             write_file(first / manifest_name, read_file(first / manifest_name) + "not a line\n");
             return true;
         },
         RunRepair::State::ManifestUnreadable,
         {},
         true},
        {"no mark of completion",
         [&] {
             fs::remove(terminal / "2026-12-14_030000" / run_marker_name);
             return true;
         },
         RunRepair::State::Incomplete,
         {},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(temp.path());
        fs::create_directories(outside);
        shared_damage();
        if (!c.spoil()) {
            std::printf("skipped (no such link here): %s\n", c.name.c_str());
            continue;
        }
        const Tree before = tree_of(temp.path());
        const std::vector<TerminalRepair> repaired = repair_terminals({terminal});
        const RunRepair& first = run_named(repaired[0], "2026-12-14_030000");
        EXPECT_EQ(first.state, c.state);
        std::vector<std::pair<std::string, LeftReason>> left;
        for (const LeftFile& f : first.left) left.emplace_back(f.path, f.reason);
        EXPECT_EQ(left, c.left);
        EXPECT_TRUE(first.healed.empty());
        if (c.state == RunRepair::State::ManifestUnreadable) {
            EXPECT_NE(first.fault_detail.find("line 3"), std::string::npos) << first.fault_detail;
        }
        const Tree after = tree_of(temp.path());
        for (const auto& [path, entry] : before) {
            const std::string name = test_support::utf8(path);
            const bool elsewhere = name.find("2026-12-15_030000") != std::string::npos ||
                                   name.find("2026-12-16_030000") != std::string::npos;
            if (!elsewhere || !c.others_healed) {
                EXPECT_EQ(after.at(path), entry) << path;
            }
        }
        EXPECT_EQ(after.size(), before.size());
        if (c.others_healed) {
            EXPECT_TRUE(read_file(terminal / "2026-12-15_030000" / utf8_path(picture)) == sound)
                << left_of(run_named(repaired[0], "2026-12-15_030000"));
        }
    }
}

// A run going on holds its lock: its terminal is left wholly alone, even the
// runs beside it that could be healed.
TEST_F(Repair, ATerminalWithARunInProgressIsLeftAlone) {
    shared_damage();
    const fs::path going = terminal / "2026-12-18_030000";
    fs::create_directories(going / "faces");
    const std::optional<RunLock> lock = RunLock::take(going);
    ASSERT_TRUE(lock);
    const Tree before = tree_of(temp.path());

    const std::vector<TerminalRepair> repaired = repair_terminals({terminal});

    EXPECT_EQ(repaired[0].running, "2026-12-18_030000");
    EXPECT_TRUE(repaired[0].runs.empty());
    EXPECT_EQ(tree_of(temp.path()), before);
}

// The sound file changed after it was hashed and before it is put in place:
// in place with other bytes of the same size, or replaced by another file.
// Nothing is named with bytes that were not hashed to the listed digest.
TEST_F(Repair, ASourceThatChangesWhileItIsPutInPlaceIsNotUsed) {
    const struct {
        std::string name;
        std::function<void(const fs::path& source)> change;
    } cases[] = {
        {"other bytes in the same file",
         [](const fs::path& source) {
             std::fstream file(source, std::ios::in | std::ios::out | std::ios::binary);
             file.put('z');
         }},
        {"another file under its name",
         [](const fs::path& source) {
             fs::remove(source);
             write_file(source, spoiled);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(temp.path());
        shared_damage();
        const fs::path first = terminal / "2026-12-14_030000" / utf8_path(picture);
        RepairEvents events;
        events.placing = [&](const fs::path& source, const fs::path&) { c.change(source); };

        const std::vector<TerminalRepair> repaired = repair_terminals({terminal}, events);

        const RunRepair& run = run_named(repaired[0], "2026-12-14_030000");
        ASSERT_EQ(run.left.size(), 1u);
        EXPECT_EQ(run.left[0].reason, LeftReason::SourceChanged) << left_of(run);
        EXPECT_TRUE(run.healed.empty());
        EXPECT_EQ(read_file(first), spoiled);
        EXPECT_FALSE(fs::exists(first.parent_path() / ".repair-0.tmp"));
    }
}

}  // namespace
}  // namespace brinmoor::history
