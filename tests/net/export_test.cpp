// The export against the terminal simulator over loopback, with the real HTTP
// client, into a real working directory.

#include "core/export/registration_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/export/face_image.h"
#include "core/json/json.h"
#include "core/table/person_table.h"
#include "net/registry_client.h"
#include "simulator/terminal_simulator.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor {
namespace {
namespace fs = std::filesystem;
using json::Array;
using json::Object;
using json::Value;
using sim::Person;
using sim::Registry;
using sim::ReplyPlan;
using sim::TerminalSimulator;
using test_support::TempDir;

using test_support::utf8;
using test_support::read_file;
using test_support::write_file;

using test_support::files_under;

// out.csv as the table writer makes it from the "data" of a list reply body.
std::string table_of(const std::string& list_body) {
    // The body must have a "data" member, since the result of find is dereferenced unchecked. The
    // expected table comes from write_person_table itself, so comparing with it shows that the
    // export hands over the right data; the CSV literals in the scenarios pin the format.
    const Value document = json::parse(list_body);
    std::ostringstream out;
    write_person_table(*document.find("data"), out);
    return out.str();
}

// Returns a reference into the object, so assigning to it edits the JSON in place. A missing name
// throws, which stops the test instead of leaving a scenario without its change.
Value& member(Value& object, const std::string& name) {
    for (auto& [key, value] : object.as_object())
        if (key == name) return value;
    throw std::logic_error("no member " + name);
}

// Needs a detail with at least one face. The reference points into person.detail, the JSON form;
// the plain picture bytes in person.faces are separate and keep their value when this one is
// edited.
Value& first_face(Person& person) { return member(person.detail, "faces").as_array().front(); }

ReplyPlan body_plan(int status, std::string body) {
    ReplyPlan plan;
    plan.status = status;
    plan.body = std::move(body);
    return plan;
}

// The defaults describe an export that completes with status 200, so a scenario sets just what
// differs. With an error set, outcome and status are not compared, as no result comes back.
struct Expect {
    ExportResult::Outcome outcome = ExportResult::Outcome::Completed;
    long status = 200;
    // Empty: the export completes. Otherwise its message, where a trailing "*"
    // matches any rest (the HTTP client's own wording).
    std::string error;
    // Every file in the working directory afterwards, out.csv and faces/...
    std::map<std::string, std::string> files;
    // The personIds of the detail requests, in order, after the one list request.
    std::vector<std::string> details;
};

// What a scenario starts from: the simulator, serving the registry it is given,
// and a working directory with an empty faces folder.
struct Stage {
    // The terminal belongs to the test loop and outlives the Stage, which lasts for one scenario.
    TerminalSimulator& terminal;
    fs::path workdir;
};

// The served registry's out.csv, the pictures of its first `persons` persons in
// list order (a later picture of the same name replacing an earlier one) and
// their detail requests.
Expect completed_from(const Registry& registry, std::size_t persons = SIZE_MAX) {
    // The table lists the whole registry even when persons is smaller, because the export writes
    // out.csv before it asks for details.
    Expect expect;
    expect.files["out.csv"] = table_of(sim::list_reply_body(registry));
    for (const Person& p : registry) {
        // The count is tested before it drops: with persons = 1 the first person sees 1 and is
        // added, the second sees 0 and ends the loop. SIZE_MAX is too large to run out, so the
        // default takes the whole registry.
        if (persons-- == 0) break;
        const std::string name = "faces/" + face_file_name(p.record.find("userId")->as_string(),
                                                           p.detail.find("name")->as_string());
        expect.files[name] = p.faces.front();
        expect.details.push_back(p.person_id());
    }
    return expect;
}

Person person(const std::string& id, const std::string& user_id, const std::string& name,
              int faces = 1) {
    std::vector<std::string> jpegs;
    // The hash of the id plus the index keeps pictures apart: three faces of one person use h, h +
    // 1 and h + 2, and another id starts from another hash. Scenarios that ask which picture was
    // written rely on this difference.
    for (int i = 0; i < faces; ++i) jpegs.push_back(sim::make_face_jpeg(600, std::hash<std::string>{}(id) + i));
    return sim::make_person(id, user_id, name, std::move(jpegs));
}

// run prepares the simulator and the folder, then returns what the export should leave behind. It
// is called before the export starts, so it may place old files or remove the faces folder.
struct Scenario {
    const char* label;
    std::function<Expect(Stage&)> run;
};

TEST(ExportOverLoopback, Scenarios) {
    const std::string list_path = brinmoor::list_path;
    const std::string detail_path = brinmoor::detail_path;

    const std::vector<Scenario> scenarios = {
        {"a generated registry, compared byte for byte",
         [](Stage& s) {
             // The expectation is built from the registry read back from the simulator, so it
             // describes what is really served.
             s.terminal.set_registry(sim::generate_registry({.persons = 12, .face_bytes = 6000, .seed = 7}));
             return completed_from(s.terminal.registry());
         }},
        {"no persons: out.csv holds only its header",
         [](Stage& s) {
             s.terminal.set_registry({});
             Expect e;
             // The table has an index column without a name. With no persons there are no other
             // columns, and the lone empty header cell is written as a quoted empty string.
             e.files["out.csv"] = "\"\"\r\n";
             return e;
         }},
        {"data an empty object: one empty row, no detail request",
         [list_path](Stage& s) {
             s.terminal.set_reply(list_path, body_plan(200, R"({"code": 0, "data": {}})"));
             Expect e;
             // The empty object counts as one record without members: the row holds its index 0
             // and nothing else.
             e.files["out.csv"] = "\"\"\r\n0\r\n";
             return e;
         }},
        {"data an object with members: fails right after the table",
         [list_path](Stage& s) {
             s.terminal.set_reply(list_path,
                                  body_plan(200, R"({"data": {"personId": "p1", "userId": "u1"}})"));
             // The details stay empty: the object is written as a table of one row, and the export
             // fails before it asks for p1.
             Expect e;
             e.error = "list reply member \"data\" is an object with members, not an array of person records";
             e.files["out.csv"] = ",personId,userId\r\n0,p1,u1\r\n";
             return e;
         }},
        {"list status 204: handed back, nothing written",
         [list_path](Stage& s) {
             // The registry holds a person whose detail could be served, so an export that wrongly
             // went on after the 204 would show up as an extra request or file.
             s.terminal.set_registry({person("p1", "u1", "山田")});
             s.terminal.set_reply(list_path, body_plan(204, ""));
             Expect e;
             e.outcome = ExportResult::Outcome::OtherStatus;
             e.status = 204;
             return e;
         }},
        {"list status 500: fails, nothing written",
         [list_path](Stage& s) {
             s.terminal.set_registry({person("p1", "u1", "山田")});
             s.terminal.set_reply(list_path, body_plan(500, "Internal Server Error"));
             Expect e;
             // The address is known only once the simulator runs, so the message is put together
             // here.
             e.error = "list request to http://" + s.terminal.address() + list_path +
                       " failed: the terminal answered with status 500";
             return e;
         }},
        {"detail status 500 with a whole detail: handed back, export goes on",
         [](Stage& s) {
             Registry registry = {person("p1", "u1", "山田"), person("p2", "u2", "佐藤")};
             s.terminal.set_registry(registry);
             // The body is the normal detail of p1 and only the status is 500. The expectation is
             // that of a plain completed export, down to the result status of 200.
             s.terminal.set_detail_reply("p1", body_plan(500, sim::detail_reply_body(registry[0])));
             return completed_from(registry);
         }},
        {"detail status 500 with an error body: fails at that person",
         [](Stage& s) {
             Registry registry = {person("p1", "u1", "山田"), person("p2", "u2", "佐藤")};
             s.terminal.set_registry(registry);
             s.terminal.set_detail_reply("p2", body_plan(500, R"({"code": 500, "msg": "internal error"})"));
             // Limiting this to one person gives the table of both persons but the picture of p1
             // alone. The detail list is then replaced, because the request for p2 was sent before
             // its reply failed the export.
             Expect e = completed_from(registry, 1);
             e.details = {"p1", "p2"};
             e.error = "person 1 (personId \"p2\"): detail reply member \"data\" is missing";
             return e;
         }},
        {"faces folder missing: out.csv and the first detail request, then the failure",
         [](Stage& s) {
             Registry registry = {person("p1", "u1", "山田"), person("p2", "u2", "佐藤")};
             s.terminal.set_registry(registry);
             // The detail of p1 is still requested, as the missing folder is noticed only when its
             // picture is about to be written. The file name in the message is a u8 literal, so it
             // does not depend on the platform's narrow encoding.
             fs::remove(s.workdir / "faces");
             Expect e;
             e.files["out.csv"] = table_of(sim::list_reply_body(registry));
             e.details = {"p1"};
             const fs::path faces = s.workdir / "faces";
             e.error = "person 0 (personId \"p1\"): face picture '" + utf8(faces / fs::path(u8"u1_山田.jpg")) +
                       "': the folder '" + utf8(faces) + "' does not exist";
             return e;
         }},
        {"png data URL: fails, the earlier picture of that name stays",
         [](Stage& s) {
             Registry registry = {person("p1", "u1", "山田"), person("p2", "u2", "佐藤")};
             Value& orgimg = member(first_face(registry[1]), "orgimg");
             const std::string jpeg_url = orgimg.as_string();
             // Everything after the comma is kept, so the failure comes from the changed prefix
             // alone.
             orgimg = "data:image/png;base64," + jpeg_url.substr(jpeg_url.find(',') + 1);
             s.terminal.set_registry(registry);
             // This file must survive unchanged, which shows that the picture is decoded before
             // the old file is opened for writing.
             write_file(s.workdir / "faces" / fs::path(u8"u2_佐藤.jpg"), "earlier picture");
             Expect e = completed_from(registry, 1);
             e.files["faces/u2_佐藤.jpg"] = "earlier picture";
             e.details = {"p1", "p2"};
             e.error = "person 1 (personId \"p2\"): face picture '" +
                       utf8(s.workdir / "faces" / fs::path(u8"u2_佐藤.jpg")) +
                       "': Base64 text ends inside a group: *";
             return e;
         }},
        {"empty orgimg: an empty picture",
         [](Stage& s) {
             Registry registry = {person("p1", "u1", "山田")};
             member(first_face(registry[0]), "orgimg") = "";
             // The picture exists twice, as orgimg in the served JSON and as bytes in faces. Both
             // must be emptied, or completed_from would expect the original picture.
             registry[0].faces.front().clear();
             s.terminal.set_registry(registry);
             return completed_from(registry);
         }},
        {"several faces: only the first is written",
         [](Stage& s) {
             Registry registry = {person("p1", "u1", "山田", 3)};
             s.terminal.set_registry(registry);
             return completed_from(registry);
         }},
        {"same userId and name twice: the later picture wins",
         [](Stage& s) {
             Registry registry = {person("p1", "u1", "山田"), person("p2", "u1", "山田")};
             s.terminal.set_registry(registry);
             Expect e = completed_from(registry);
             // Both persons map to one file name, so completed_from keeps a single entry. This
             // check makes sure it is the picture of p2; both details are still requested.
             EXPECT_EQ(e.files.at("faces/u1_山田.jpg"), registry[1].faces.front());
             return e;
         }},
        {"an existing picture is replaced, others stay",
         [](Stage& s) {
             Registry registry = {person("p1", "u1", "山田")};
             s.terminal.set_registry(registry);
             // Leftovers of three kinds: a picture the export writes again, one that belongs to no
             // served person, and an old table. Only the second may still hold its old bytes
             // afterwards.
             write_file(s.workdir / "faces" / fs::path(u8"u1_山田.jpg"), "old picture");
             write_file(s.workdir / "faces" / "u9_other.jpg", "earlier export");
             write_file(s.workdir / "out.csv", "old table, longer than the new one\r\n");
             Expect e = completed_from(registry);
             e.files["faces/u9_other.jpg"] = "earlier export";
             return e;
         }},
        {"names that need sanitising stay inside faces",
         [](Stage& s) {
             // Separators and characters Windows forbids become underscores one for one:
             // "../../evil" gives ".._.._evil", and the seven characters after the d, tab
             // included, give seven underscores. CON is a device name on Windows even with an
             // extension, hence the underscore put in front of it.
             Registry registry = {person("p1", "../../evil", "a\\b/c:d*?\"<>|\t"),
                                  person("p2", "..", ".."), person("p3", "CON.x", "山田\u3000太郎")};
             s.terminal.set_registry(registry);
             Expect e = completed_from(registry);
             const std::vector<std::string> expected_names = {
                 "faces/.._.._evil_a_b_c_d_______.jpg", "faces/.._...jpg", "faces/_CON.x_山田\u3000太郎.jpg"};
             // completed_from takes its names from face_file_name, so it would agree with a wrong
             // rule; the literals check the rule itself.
             for (const auto& name : expected_names) EXPECT_EQ(e.files.count(name), 1u) << name;
             return e;
         }},
    };

    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.label);
        TempDir dir{"export-loopback"};
        // The working directory sits one level down, so a picture that escaped
        // faces/ and workdir would still be found.
        const fs::path workdir = dir.path() / "work";
        fs::create_directories(workdir / "faces");
        TerminalSimulator terminal;
        Stage stage{terminal, workdir};
        // The scenario runs first and the request log is emptied after it, so the comparison below
        // sees the export's requests alone.
        const Expect expect = scenario.run(stage);
        terminal.clear_requests();

        // Both ways out are checked: a result where an error was expected fails here, and an
        // exception where none was expected fails in the handler.
        try {
            const ExportResult result =
                export_registrations(terminal.address(), http_registry_calls(), workdir);
            EXPECT_TRUE(expect.error.empty()) << "completed, expected: " << expect.error;
            EXPECT_EQ(result.outcome, expect.outcome);
            EXPECT_EQ(result.status, expect.status);
        } catch (const std::exception& e) {
            std::string message = expect.error;
            // For an expected text ending in "group: *" the star is dropped and the real message
            // is cut to the length that remains, so its tail may be anything. Without a star the
            // whole message must match.
            const bool prefix_only = !message.empty() && message.back() == '*';
            if (prefix_only) message.pop_back();
            const std::string what = e.what();
            EXPECT_FALSE(expect.error.empty()) << "failed: " << what;
            EXPECT_EQ(prefix_only ? what.substr(0, message.size()) : what, message);
        }

        // The walk starts above the working directory, so "out.csv" is looked up as
        // "work/out.csv", and a file that landed beside "work" is reported as unexpected.
        std::map<std::string, std::string> expected_files;
        for (const auto& [name, bytes] : expect.files) expected_files["work/" + name] = bytes;
        const auto files = files_under(dir.path());
        EXPECT_EQ(files.size(), expected_files.size());
        for (const auto& [name, bytes] : expected_files) {
            const auto found = files.find(name);
            if (found == files.end()) {
                ADD_FAILURE() << "missing " << name;
            } else if (found->second != bytes) {
                // Sizes are printed instead of contents, since pictures are binary and would flood
                // the log.
                ADD_FAILURE() << name << " differs: " << found->second.size() << " bytes, expected "
                              << bytes.size();
            }
        }
        for (const auto& [name, bytes] : files)
            if (!expected_files.count(name)) ADD_FAILURE() << "unexpected file " << name;

        std::vector<std::string> requests;
        for (const auto& request : terminal.requests()) {
            if (request.path() == list_path) {
                requests.push_back("list");
            } else {
                // Anything but a list request must carry a JSON body with a personId. The path is
                // kept in the entry, so a request to a wrong path shows up in the comparison too.
                const Value body = json::parse(request.body);
                requests.push_back(request.path() + " " + body.find("personId")->as_string());
            }
        }
        // One list request is expected even in scenarios that fail at once.
        std::vector<std::string> expected_requests = {"list"};
        for (const auto& id : expect.details) expected_requests.push_back(detail_path + " " + id);
        EXPECT_EQ(requests, expected_requests);
    }
}

// A cancel while a detail reply has stalled aborts it at once: the export ends
// as cancelled with the requests and files it had, and sends nothing more. A
// hang here ends at the test's timeout.
TEST(ExportOverLoopback, CancelDuringAReplyThatNeverEnds) {
    const Registry registry = sim::generate_registry({6, 800, 9});
    TerminalSimulator terminal(registry);
    ReplyPlan silent;
    // The delay is far longer than the test should take, so only the cancel can end the wait for
    // this reply.
    silent.delay = std::chrono::seconds(60);
    terminal.set_detail_reply(registry[2].person_id(), silent);
    TempDir dir{"export-cancel"};
    fs::create_directory(dir.path() / "faces");

    CancelToken cancel;
    std::vector<std::size_t> done;
    ExportObserver observer;
    observer.person_done = [&](std::size_t n) { done.push_back(n); };
    // The fourth request is the one that stalls: the list, then the details of persons 0, 1 and 2.
    // Waiting for it makes the cancel fall while that reply is outstanding. It needs a thread of
    // its own because the export blocks this one.
    std::thread canceller([&] {
        while (terminal.requests().size() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel.cancel();
    });
    const ExportResult result =
        export_registrations(terminal.address(), http_registry_calls(), dir.path(), observer, cancel);
    canceller.join();

    EXPECT_EQ(result.outcome, ExportResult::Outcome::Cancelled);
    EXPECT_EQ(result.persons, std::optional<std::size_t>(6));
    // The total of six is known from the list reply, while done counts the two persons finished
    // before the stalled one. The observer was told the running count after each of them, 1 and
    // then 2.
    EXPECT_EQ(result.done, 2u);
    EXPECT_EQ(done, (std::vector<std::size_t>{1, 2}));
    // The table covers all six persons, because it was written before the first detail request;
    // pictures exist for the first two only.
    std::map<std::string, std::string> expected = {{"out.csv", table_of(sim::list_reply_body(registry))}};
    for (std::size_t i = 0; i < 2; ++i)
        expected["faces/" + face_file_name(registry[i].record.find("userId")->as_string(),
                                           registry[i].detail.find("name")->as_string())] = registry[i].faces.front();
    EXPECT_EQ(files_under(dir.path()), expected);
    // The pause gives a request sent after the cancel time to arrive, so the count of four is not
    // just read too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(terminal.requests().size(), 4u);
}

#ifdef __linux__
std::size_t open_descriptors() {
    // The directory iterator holds a descriptor of its own while it counts. It is part of each
    // count alike, so differences between two counts stay right.
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

// The count once it has stayed the same for a while: the simulator in this
// process closes its side of each connection on threads of its own.
std::size_t settled_descriptors() {
    std::size_t last = open_descriptors();
    // Five equal looks in a row, 20 ms apart, mean about 100 ms without change; a changed count
    // starts over. After 200 looks, about 4 s, the last count is returned even if it never
    // settled.
    for (int same = 0, looks = 0; same < 5 && looks < 200; ++looks) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::size_t now = open_descriptors();
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

// Every request's handle and connection go with it, whether its export
// completes, is cancelled in flight, stalls or finds nobody listening, and a
// thread's transfer loop goes with the thread: many exports in a row from one
// client leave no descriptor open.
TEST(ExportOverLoopback, ExportsInARowLeaveNoDescriptorOpen) {
    const Registry registry = sim::generate_registry({4, 400, 21});
    TerminalSimulator terminal(registry);
    ReplyPlan silent;
    silent.delay = std::chrono::seconds(60);
    TempDir dir{"export-descriptors"};
    fs::create_directory(dir.path() / "faces");

    // Uses the simulator without a stalled reply. The folder is shared by all rounds, so later
    // exports replace the files of earlier ones.
    const auto completed = [&] {
        EXPECT_EQ(export_registrations(terminal.address(), http_registry_calls(), dir.path()).outcome,
                  ExportResult::Outcome::Completed);
    };
    // The silent replies hold the simulator's threads until it stops: a
    // simulator of their own for each round.
    const auto cancelled = [&](TerminalSimulator& stalling) {
        // The canceller counts requests from zero: the list, person 0 and the stalled person 1
        // make three. Requests left from an earlier export would count too and let the cancel come
        // too soon.
        stalling.clear_requests();
        CancelToken cancel;
        std::thread canceller([&] {
            while (stalling.requests().size() < 3)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            cancel.cancel();
        });
        const ExportResult result = export_registrations(stalling.address(), http_registry_calls(),
                                                         dir.path(), {}, cancel);
        canceller.join();
        EXPECT_EQ(result.outcome, ExportResult::Outcome::Cancelled);
    };
    const auto stalled = [&](TerminalSimulator& stalling) {
        // The 50 ms given to the calls run out long before the 60 s delay does, so the export
        // fails by itself, with no cancel involved.
        EXPECT_THROW(export_registrations(stalling.address(),
                                          http_registry_calls(std::chrono::milliseconds(50)),
                                          dir.path()),
                     ExportError);
    };
    const auto unreachable = [&] {
        // Relies on nothing listening on port 1 of the loopback address.
        EXPECT_THROW(export_registrations("127.0.0.1:1", http_registry_calls(), dir.path()),
                     ExportError);
    };

    // This thread's transfer loop is made by its first request.
    completed();
    // Taken after one whole export, so that the descriptors this thread's transfer loop keeps are
    // in the baseline and do not look like a leak later.
    const std::size_t before = settled_descriptors();
    const auto stalling = [&] {
        auto t = std::make_unique<TerminalSimulator>(registry);
        t->set_detail_reply(registry[1].person_id(), silent);
        return t;
    };
    // The stalling simulator is destroyed at the end of each round, which closes its side before
    // the next count. Eight rounds make a small leak add up: one descriptor lost per round would
    // put the count 8 above the baseline.
    for (int round = 0; round < 8; ++round) {
        const auto silent_terminal = stalling();
        completed();
        cancelled(*silent_terminal);
        stalled(*silent_terminal);
        unreachable();
    }
    EXPECT_EQ(settled_descriptors(), before);

    // A new thread gets a transfer loop of its own, which the baseline does not include. The count
    // is taken after join, when the thread and its loop are gone, and must be back at the same
    // number.
    std::thread other([&] {
        const auto silent_terminal = stalling();
        completed();
        cancelled(*silent_terminal);
    });
    other.join();
    EXPECT_EQ(settled_descriptors(), before);
}
#endif

}  // namespace
}  // namespace brinmoor
