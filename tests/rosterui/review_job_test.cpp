// The converter window's review job without the window, over a backup folder
// that keeps its terminals.txt: the terminals it reviews are that list's,
// each with the sites it stands under among the words a roster may name it by.

#include "rosterui/review_job.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/review_command.h"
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
using brinmoor::test_support::read_file;
using brinmoor::test_support::write_file;

// The two cases share no members: each makes its own temporary folder and its own simulated
// terminals, so they may run in either order.
class ReviewJobTest : public QObject {
    Q_OBJECT

private slots:
    void the_folders_terminal_list_gives_the_terminals_their_sites();
    void the_window_and_the_console_write_the_same_review();
};

// Exports one simulated terminal, lists it under two sites and runs the job on its own. No
// terminal column is chosen, so the sites matter here only as keys of the terminal, not for
// choosing who belongs on it.
void ReviewJobTest::the_folders_terminal_list_gives_the_terminals_their_sites() {
    const brinmoor::test_support::TempDir temp("review-job");
    // Must stay alive until the export below has finished, since the registrations are fetched
    // from its address. The review itself reads the exported folder.
    const sim::TerminalSimulator gate(
        {sim::make_person("p1", "1001", "山田太郎", {sim::make_jpeg(48, 64, 1)})});
    const fs::path backups = temp.path() / "backups";
    // The folder is named after the address, which is how an entry in terminals.txt and an export
    // on disk are matched in this case.
    const std::string name = brinmoor::history::portable_folder_name(gate.address());
    fs::create_directories(backups / name / "faces");
    brinmoor::export_registrations(gate.address(), brinmoor::http_registry_calls(), backups / name);
    // Another terminal's export in the folder, on no list: not reviewed.
    fs::create_directories(backups / "127.0.0.1_1" / "faces");
    write_file(backups / "127.0.0.1_1" / "out.csv", ",personId,userId\r\n");
    // The one address stands under both headings. The review must still hold it once, with both
    // sites.
    write_file(backups / "terminals.txt",
               "[本社]\n" + gate.address() + "\n[警備]\n" + gate.address() + "\n");
    write_file(temp.path() / "roster.csv", "userId,name\r\n1001,山田太郎\r\n");
    fs::create_directories(temp.path() / "review");

    // The request shares ownership of a const roster, which the job can go on reading from its
    // background task.
    rw::ReviewJob job(
        rw::ReviewRequest{std::make_shared<const brinmoor::roster::Roster>(
                              brinmoor::roster::load_roster(temp.path() / "roster.csv")),
                          backups,
                          temp.path() / "review",
                          {},
                          std::nullopt},
        rw::review_work);
    // Connected before start(), so that a task ending quickly cannot finish unseen.
    QSignalSpy finished(&job.task(), &rw::BackgroundTask::finished);
    job.task().start();
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, 30'000);
    // finished tells only that the task is over. How it ended is asked separately, and the failure
    // text is printed when it was not Done.
    QVERIFY2(job.task().end() == rw::BackgroundTask::End::Done, job.task().failure().c_str());

    const auto& terminals = job.result().review.terminals;
    QCOMPARE(terminals.size(), std::size_t(1));
    QCOMPARE(terminals[0].terminal.label, gate.address());
    // The order is part of what is checked: the address, the folder's name, then the sites in the
    // order of the list.
    QCOMPARE(terminals[0].terminal.keys,
             (std::vector<std::string>{gate.address(), name, "本社", "警備"}));
    // The roster's one person is the terminal's one person, so there is nobody missing and nobody
    // left over.
    QCOMPARE(terminals[0].registered, std::size_t(1));
    QVERIFY(job.result().review.all_match());
}

// Two sites' terminals, a roster whose 端末 column names the sites: the
// window's review (its terminal column chosen) and the console's over the
// same backup folder, with its terminals.txt, write the same files.
void ReviewJobTest::the_window_and_the_console_write_the_same_review() {
    const brinmoor::test_support::TempDir temp("review-fronts");
    // The seed varies the picture, so that the persons made with different numbers do not share
    // one face.
    const auto person = [](const char* id, const char* user, const char* name, int seed) {
        return sim::make_person(id, user, name, {sim::make_jpeg(48, 64, std::uint64_t(seed))});
    };
    // 2001 is registered on both terminals while the roster places them in 倉庫 only. That gives the
    // head office a registration that is on no roster of its own.
    const sim::TerminalSimulator head(
        {person("p1", "1001", "山田太郎", 1), person("p2", "2001", "倉庫の人", 2)});
    const sim::TerminalSimulator store({person("s1", "2001", "倉庫の人", 3)});
    const fs::path backups = temp.path() / "backups";
    for (const sim::TerminalSimulator* t : {&head, &store}) {
        const fs::path folder = backups / brinmoor::history::portable_folder_name(t->address());
        fs::create_directories(folder / "faces");
        brinmoor::export_registrations(t->address(), brinmoor::http_registry_calls(), folder);
    }
    // The head office's terminal stands under 本社 and 警備, so a roster row naming either site must
    // lead to it.
    write_file(backups / "terminals.txt", "[本社]\n" + head.address() + "\n[倉庫]\n" +
                                              store.address() + "\n[警備]\n" + head.address() +
                                              "\n");
    fs::create_directories(temp.path() / "faces");
    write_file(temp.path() / "faces" / "3001.jpg", sim::make_jpeg(60, 80, 4));
    write_file(temp.path() / "faces" / "4001.jpg", sim::make_jpeg(60, 80, 5));
    // 1001 and 2001 are registered where they belong. 3001, 4001 and 5001 are new, one for each
    // site, and 5001 has no picture. The picture paths are relative to the folder the roster is
    // in.
    write_file(temp.path() / "roster.csv",
               "userId,name,端末,写真\r\n1001,山田太郎,本社,\r\n2001,倉庫の人,倉庫,\r\n"
               "3001,本社の新人,本社,faces/3001.jpg\r\n4001,倉庫の新人,倉庫,faces/4001.jpg\r\n"
               "5001,警備の新人,警備,\r\n");

    fs::create_directories(temp.path() / "window");
    // The same request as in the other case but for the last field, which names the roster's
    // column that assigns people to terminals.
    rw::ReviewJob job(
        rw::ReviewRequest{std::make_shared<const brinmoor::roster::Roster>(
                              brinmoor::roster::load_roster(temp.path() / "roster.csv")),
                          backups,
                          temp.path() / "window",
                          {},
                          std::string("端末")},
        rw::review_work);
    QSignalSpy finished(&job.task(), &rw::BackgroundTask::finished);
    job.task().start();
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, 30'000);
    QVERIFY2(job.task().end() == rw::BackgroundTask::End::Done, job.task().failure().c_str());
    // The window's job writes into a folder it names itself, so the place is taken from the
    // result; the console's files are read below straight from the output folder it was given.
    const fs::path window = job.result().written.folder;

    // Set up to match the window's request field by field. A difference here would show up as a
    // difference between the files.
    brinmoor::cli::Options options;
    options.review = temp.path() / "roster.csv";
    options.dir = backups;
    options.terminal_column = "端末";
    options.output = temp.path() / "console";
    std::ostringstream out, err;
    // The expected return value is 1, over backups that do not match their roster: three people
    // are missing and one is registered where the roster does not place them.
    QCOMPARE(brinmoor::cli::review_backups(options, out, err, false, 80, std::time(nullptr),
                                           brinmoor::never_cancelled()),
             1);

    // The files are compared byte for byte. The searches below then check the content of the one
    // text, which stands for both.
    const std::string csv = read_file(window / "review.csv");
    QCOMPARE(csv, read_file(temp.path() / "console" / "review.csv"));
    // The head office's newcomer is missing there only, the store's there only,
    // and the guard's on the head office's terminal, which stands under 警備 too.
    QVERIFY(csv.find(head.address() + ",未登録,3001") != std::string::npos);
    QVERIFY(csv.find(store.address() + ",未登録,4001") != std::string::npos);
    QVERIFY(csv.find(head.address() + ",未登録,5001") != std::string::npos);
    QVERIFY(csv.find(store.address() + ",未登録,3001") == std::string::npos);
    QVERIFY(csv.find(head.address() + ",未登録,4001") == std::string::npos);
    QVERIFY(csv.find(store.address() + ",未登録,5001") == std::string::npos);
    // The store's person registered at the head office too is no one's there.
    QVERIFY(csv.find(head.address() + ",名簿にない,2001") != std::string::npos);
    QVERIFY(csv.find(store.address() + ",名簿にない") == std::string::npos);
    // Each terminal has people missing, so each gets an import file, named after its folder.
    for (const sim::TerminalSimulator* t : {&head, &store}) {
        const std::string name =
            "import-" + brinmoor::history::portable_folder_name(t->address()) + ".csv";
        QCOMPARE(read_file(window / name), read_file(temp.path() / "console" / name));
    }
}

// No widget is made here, so a core application is enough: it gives the event loop that delivers
// the task's signal, without needing a display.
QTEST_GUILESS_MAIN(ReviewJobTest)
#include "review_job_test.moc"
