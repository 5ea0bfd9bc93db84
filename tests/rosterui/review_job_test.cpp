// The converter window's review job without the window, over a backup folder
// that keeps its terminals.txt: the terminals it reviews are that list's,
// each with the sites it stands under among the words a roster may name it by.

#include "rosterui/review_job.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/export/registration_export.h"
#include "history/folder_name.h"
#include "net/registry_client.h"
#include "roster/roster.h"
#include "simulator/terminal_simulator.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;
namespace rw = brinmoor::roster_window;
namespace sim = brinmoor::sim;
using brinmoor::test_support::write_file;

class ReviewJobTest : public QObject {
    Q_OBJECT

private slots:
    void the_folders_terminal_list_gives_the_terminals_their_sites();
};

void ReviewJobTest::the_folders_terminal_list_gives_the_terminals_their_sites() {
    const brinmoor::test_support::TempDir temp("review-job");
    const sim::TerminalSimulator gate(
        {sim::make_person("p1", "1001", "山田太郎", {sim::make_jpeg(48, 64, 1)})});
    const fs::path backups = temp.path() / "backups";
    const std::string name = brinmoor::history::portable_folder_name(gate.address());
    fs::create_directories(backups / name / "faces");
    brinmoor::export_registrations(gate.address(), brinmoor::http_registry_calls(), backups / name);
    // Another terminal's export in the folder, on no list: not reviewed.
    fs::create_directories(backups / "127.0.0.1_1" / "faces");
    write_file(backups / "127.0.0.1_1" / "out.csv", ",personId,userId\r\n");
    write_file(backups / "terminals.txt",
               "[本社]\n" + gate.address() + "\n[警備]\n" + gate.address() + "\n");
    write_file(temp.path() / "roster.csv", "userId,name\r\n1001,山田太郎\r\n");

    rw::ReviewJob job(
        rw::ReviewRequest{std::make_shared<const brinmoor::roster::Roster>(
                              brinmoor::roster::load_roster(temp.path() / "roster.csv")),
                          backups,
                          temp.path() / "review",
                          {}},
        rw::review_work);
    QSignalSpy finished(&job.task(), &rw::BackgroundTask::finished);
    job.task().start();
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, 30'000);
    QVERIFY2(job.task().end() == rw::BackgroundTask::End::Done, job.task().failure().c_str());

    const auto& terminals = job.result().review.terminals;
    QCOMPARE(terminals.size(), std::size_t(1));
    QCOMPARE(terminals[0].terminal.label, gate.address());
    QCOMPARE(terminals[0].terminal.keys,
             (std::vector<std::string>{gate.address(), name, "本社", "警備"}));
    QCOMPARE(terminals[0].registered, std::size_t(1));
    QVERIFY(job.result().review.all_match());
}

QTEST_GUILESS_MAIN(ReviewJobTest)
#include "review_job_test.moc"
