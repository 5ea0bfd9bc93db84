// The fleet run's parts on the disk: private folders, the folders of a run
// and what a dated run leaves beside the terminals' runs.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#endif

#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fleet/dated_fleet.h"
#include "fleet/fleet_error.h"
#include "fleet/private_folder.h"
#include "fleet/run_folders.h"
#include "history/incomplete_run.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"
#include "tests/wine_check.h"

namespace brinmoor::fleet {
namespace {
namespace fs = std::filesystem;
using namespace brinmoor::history;
using test_support::TempDir;
using test_support::utf8;
using test_support::write_file;

// Gives back the refusal's message, or a marker that contains none of the texts the tests search
// for, so a missing refusal fails the check and shows why. Other exceptions pass through to the
// test.
std::string refusal_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const FleetRefused& e) {
        return e.what();
    }
    return "(not refused)";
}

TEST(PrivateFolder, TheAccessListGrantsTheAccountSystemAndAdministratorsOnly) {
    // D:P is an access list that takes nothing over from the parent folder. OICI passes an entry
    // on to files and folders, FA is full access, and SY and BA are SYSTEM and the built-in
    // Administrators.
    EXPECT_EQ(private_folder_sddl("S-1-5-21-1-2-3-1001"),
              "D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1001)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
#ifdef _WIN32
    // What Windows makes of it: protected, three entries of full control that
    // files and folders inside inherit.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Windows allocates the descriptor. The access list and its entries read below point into it,
    // so LocalFree may come only after the last of them has been used.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        private_folder_sddl("S-1-5-21-1-2-3-1001").c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    // A list that is present but null would grant everyone full access, so the flag alone is not
    // enough.
    ASSERT_TRUE(present && dacl != nullptr);
    ASSERT_EQ(dacl->AceCount, 3u);
    // In the order of the entries in the string: the account, then SY and BA in their numeric
    // form.
    const char* sids[] = {"S-1-5-21-1-2-3-1001", "S-1-5-18", "S-1-5-32-544"};
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        SCOPED_TRACE(sids[i]);
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        // Compared for equality, so an extra flag fails too, such as one marking the entry as
        // inherited or as applying to children only.
        EXPECT_EQ(allowed->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        EXPECT_EQ(allowed->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
        LPSTR text = nullptr;
        // The SID is stored inside the entry and SidStart is merely its first DWORD, so its
        // address serves as the SID pointer. The returned text is a separate allocation, freed in
        // each round.
        ASSERT_TRUE(ConvertSidToStringSidA(const_cast<DWORD*>(&allowed->SidStart), &text));
        EXPECT_EQ(std::string(text), sids[i]);
        LocalFree(text);
    }
    LocalFree(descriptor);
#endif
}

TEST(PrivateFolder, MadeForTheAccountAloneWhileWhatExistsKeepsItsRights) {
    TempDir temp{"fleet-private"};
    const fs::path folder = temp.path() / "made";
    std::error_code ec;
#ifndef _WIN32
    // Whatever the umask, the owner keeps all of the folder and nobody else any.
    const mode_t umask_before = ::umask(0277);
#endif
    // The umask 0277 would cut a requested 0700 down to 0500, without the owner's write
    // permission. The 0700 expected below therefore needs more than passing the mode to mkdir.
    EXPECT_TRUE(create_private_folder(folder, ec));
    EXPECT_FALSE(ec) << ec.message();
    // Makes two levels in one call. The one in between, a, has to be as private as the last, which
    // is why it is checked as well.
    create_private_folders(folder / "a" / "b", ec);
    EXPECT_FALSE(ec) << ec.message();
#ifndef _WIN32
    ::umask(umask_before);
    for (const fs::path& made : {folder, folder / "a", folder / "a" / "b"}) {
        SCOPED_TRACE(utf8(made));
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        // The mask 07777 also keeps the setuid, setgid and sticky bits, so none of those may be
        // set either.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
    // Widened to 0750, so that a second call which reset the folder to 0700 would be noticed.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
#else
    EXPECT_TRUE(fs::is_directory(folder / "a" / "b"));
    if (!test_support::under_wine()) {
        // Wine does not keep a folder's access list; Windows does.
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ(GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, nullptr, nullptr, &descriptor),
                  static_cast<DWORD>(ERROR_SUCCESS));
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
        EXPECT_TRUE(control & SE_DACL_PROTECTED);
        LocalFree(descriptor);
    }
#endif
    // A folder that is there already is left as it is.
    EXPECT_FALSE(create_private_folder(folder, ec));
    // False with no error means the folder was there already; false with an error, as under the
    // plain file below, means it could not be made.
    EXPECT_FALSE(ec) << ec.message();
#ifndef _WIN32
    EXPECT_EQ(fs::status(folder).permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
#endif
    write_file(temp.path() / "file", "x");
    // A path below a regular file cannot be created by any account, so this fails for root too.
    EXPECT_FALSE(create_private_folder(temp.path() / "file" / "sub", ec));
    EXPECT_TRUE(ec);
}

class RunFolders : public testing::Test {
protected:
    TempDir temp{"fleet-folders"};
    // Not created here, so a refused run can be checked for having left nothing behind.
    fs::path dir = temp.path() / "backup";
    std::vector<AddressEntry> entries{{"10.0.0.1:8080", "コマンドライン"},
                                      {"10.0.0.2:8080", "list.txt の 1 行目"}};
};

TEST_F(RunFolders, OneFolderPerAddressWithItsFacesFolder) {
    // Without a date the terminal's own folder is the run folder, with no level below it.
    const auto terminals = prepare_folders(entries, dir, std::nullopt);
    ASSERT_EQ(terminals.size(), 2u);
    EXPECT_EQ(terminals[0].folder, dir / "10.0.0.1_8080");
    EXPECT_EQ(terminals[1].folder, dir / "10.0.0.2_8080");
    for (const auto& t : terminals) EXPECT_TRUE(fs::is_directory(t.folder / "faces"));
}

TEST_F(RunFolders, TwoAddressesForOneFolderMakeNothing) {
    entries.push_back({"10.0.0.1/8080", "list.txt の 2 行目"});
    const std::string error = refusal_of([&] { prepare_folders(entries, dir, std::nullopt); });
    EXPECT_NE(error.find("同じフォルダ 10.0.0.1_8080 になります"), std::string::npos) << error;
    EXPECT_NE(
        error.find("\"10.0.0.1:8080\"（コマンドライン）と \"10.0.0.1/8080\"（list.txt の 2 行目）"),
        std::string::npos)
        << error;
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(RunFolders, AnAddressUnderSeveralSitesIsOneTerminalWithEachSiteOnce) {
    // The third field is the site. The last entry has none and must not add an empty one to its
    // terminal.
    entries = {{"10.0.0.1:8080", "list.txt の 2 行目", "本社"},
               {"10.0.0.2:8080", "list.txt の 3 行目", "本社"},
               {"10.0.0.1:8080", "list.txt の 5 行目", "警備"},
               {"10.0.0.1:8080", "list.txt の 6 行目", "本社"},
               {"10.0.0.2:8080", "コマンドライン"}};
    const auto terminals = prepare_folders(entries, dir, "2026-12-16_030000");
    ASSERT_EQ(terminals.size(), 2u);
    EXPECT_EQ(terminals[0].address, "10.0.0.1:8080");
    EXPECT_EQ(terminals[0].folder, dir / "10.0.0.1_8080" / "2026-12-16_030000");
    EXPECT_EQ(terminals[0].sites, (std::vector<std::string>{"本社", "警備"}));
    EXPECT_EQ(terminals[1].sites, (std::vector<std::string>{"本社"}));
    // One run folder: the terminal was not given a second one for its second site.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(dir / "10.0.0.1_8080"), fs::directory_iterator()), 1);
}

TEST_F(RunFolders, ADatedNameInUseUnderAnyTerminalMovesTheWholeRunOn) {
    // The name is taken under the second terminal only. The first one has to move to the suffix _2
    // as well, so that a run has the same name under every terminal.
    fs::create_directories(dir / "10.0.0.2_8080" / "2026-12-16_030000" / "faces");
    write_file(dir / "10.0.0.2_8080" / "2026-12-16_030000" / "out.csv", "earlier");
    const auto terminals = prepare_folders(entries, dir, "2026-12-16_030000");
    EXPECT_EQ(terminals[0].folder, dir / "10.0.0.1_8080" / "2026-12-16_030000_2");
    EXPECT_EQ(terminals[1].folder, dir / "10.0.0.2_8080" / "2026-12-16_030000_2");
    // The first terminal's name was free, so an attempt that made it before noticing the clash
    // would have left an empty folder here.
    EXPECT_FALSE(fs::exists(dir / "10.0.0.1_8080" / "2026-12-16_030000"));
    EXPECT_EQ(test_support::read_file(dir / "10.0.0.2_8080" / "2026-12-16_030000" / "out.csv"),
              "earlier");
    for (const auto& t : terminals) EXPECT_TRUE(fs::is_directory(t.folder / "faces"));
}

TEST_F(RunFolders, AFolderThatCannotBeMadeIsRefused) {
    write_file(temp.path() / "file", "x");
    // First the file itself as the backup folder, then a path below it. The message has to name
    // the path that was asked for in both cases.
    for (const fs::path& bad : {temp.path() / "file", temp.path() / "file" / "sub"}) {
        SCOPED_TRACE(utf8(bad));
        const std::string error = refusal_of([&] { prepare_folders(entries, bad, std::nullopt); });
        EXPECT_NE(error.find("フォルダを作れません: " + utf8(bad)), std::string::npos) << error;
    }
}

TerminalReport report(std::string address, TerminalReport::Outcome outcome) {
    TerminalReport r;
    r.address = std::move(address);
    r.outcome = outcome;
    return r;
}

TEST(DatedFleet, EachIncompleteRunKeepsItsReasonThenTheIndexIsWritten) {
    using O = TerminalReport::Outcome;
    const TempDir temp("fleet-dated");
    std::vector<Terminal> terminals;
    std::vector<TerminalReport> reports;
    // The order matters: the indexes used below for the status, the reason and the expected
    // records all rely on it, with Completed at 0.
    for (const O outcome : {O::Completed, O::OtherStatus, O::Cancelled, O::Failed}) {
        // The size is taken before the terminal is added, so the ports run from 9001 to 9004.
        const std::string address = "127.0.0.1:" + std::to_string(9001 + terminals.size());
        const fs::path run =
            temp.path() / ("127.0.0.1_" + address.substr(10)) / "2026-12-17_030000";
        fs::create_directories(run);
        terminals.push_back({address, run});
        reports.push_back(report(address, outcome));
    }
    reports[1].status = 204;
    reports[3].reason = "list request failed";
    // With an explanation present, that becomes the recorded reason and the raw reason moves to
    // the detail.
    reports[3].explanation = "端末に接続できませんでした。";
    // Terminals and reports belong together by index, so both lists must have the same order and
    // length.
    finish_dated_fleet(terminals, reports, temp.path(), std::time(nullptr));

    // A completed run must not carry a record, since its presence is what marks a run as
    // incomplete.
    EXPECT_FALSE(incomplete_record(terminals[0].folder));
    // Starts with the second terminal, hence the i - 1 below.
    const struct {
        std::string reason, detail;
    } recorded[] = {{"ネットワークエラーが発生しました（ステータス 204）。", ""},
                    {"書き出しを中止しました。", ""},
                    {"端末に接続できませんでした。", "list request failed"}};
    for (std::size_t i = 1; i < terminals.size(); ++i) {
        SCOPED_TRACE(terminals[i].address);
        const auto record = incomplete_record(terminals[i].folder);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->address, terminals[i].address);
        EXPECT_EQ(record->reason, recorded[i - 1].reason);
        EXPECT_EQ(record->detail, recorded[i - 1].detail);
    }
    const std::string index = test_support::read_file(temp.path() / "index.html");
    // All four terminals are counted, including the three whose runs are incomplete.
    EXPECT_NE(index.find("端末 <strong>4</strong> 台"), std::string::npos) << index;
}

}  // namespace
}  // namespace brinmoor::fleet
