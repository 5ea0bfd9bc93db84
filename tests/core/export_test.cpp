/*
 * Runs export_registrations against a terminal held in memory and checks what it sends, writes and
 * reports, on success, on cancel and on failure. A Terminal hands out a RegistryCalls whose two
 * functions log the request, run the on_request hook, and then throw or answer from the Terminal's
 * fields. A test therefore changes those fields or sets the hook first, runs the export in a
 * temporary folder, and compares the log, out.csv, the pictures and the result or ExportError. Two
 * further tests work on CancelToken alone, without an export.
 */
#include "core/export/registration_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/temp_dir.h"
#include "tests/test_files.h"

namespace brinmoor {
namespace {
namespace fs = std::filesystem;
using json::Array;
using json::Object;
using json::Value;
using test_support::TempDir;

using test_support::utf8;
using test_support::read_file;

// A folder that does not exist gives an empty set, so the row that removes "faces" can be compared
// like the others. The set also makes the order of the directory listing irrelevant.
std::set<std::string> pictures_in(const fs::path& folder) {
    std::set<std::string> names;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(utf8(entry.path().filename()));
    return names;
}

// The order of the members matters: the expected header of out.csv, ",personId,userId,age",
// follows it.
Value record(const std::string& person_id, const std::string& user_id) {
    return Object{{"personId", person_id}, {"userId", user_id}, {"age", json::integer(30)}};
}

// "data" has to stay the second member, because person_detail() reaches it by position and not by
// name.
Value detail_reply(const std::string& name, Array faces) {
    return Object{{"code", json::integer(0)},
                  {"data", Object{{"name", name}, {"faces", std::move(faces)}}}};
}

Value face(const std::string& orgimg) { return Object{{"faceId", "f"}, {"orgimg", orgimg}}; }

// A terminal in memory: the list document, the detail reply of each personId,
// and a log of the calls in the order they came.
struct Terminal {
    // Status and document are set apart from each other: with a status other than 200 the list
    // stays here but is not handed out.
    long status = 200;
    // list_data() takes "data" as the member at index 1, so a member put in front of it would send
    // the helpers to the wrong value.
    Value list = Object{{"code", json::integer(0)},
                        {"data", Array{record("p0", "u0"), record("p1", "u1")}}};
    // The two pictures decode to different contents, "TWFu" to the three bytes "Man" and "TQ==" to
    // the single byte "M", so a picture stored under the wrong person shows up.
    std::map<std::string, Value> details = {
        {"p0", detail_reply("山田", Array{face("data:image/jpeg;base64,TWFu")})},
        {"p1", detail_reply("佐藤", Array{face("data:image/jpeg;base64,TQ==")})},
    };
    // When set, the call throws the text as a plain std::runtime_error and not as a CallError,
    // which lets a test see how a failure without a classification is reported.
    std::optional<std::string> list_failure;
    std::optional<std::string> detail_failure;
    std::vector<std::string> log;
    // Called inside each request, before it answers.
    std::function<void(const std::string& request)> on_request;

    // The lambdas hold a pointer to this Terminal and read its fields at each call. The Terminal
    // must outlive the returned calls and stay where it is, and a field changed between two
    // requests takes effect on the next one. They ignore the token, so a cancel does not by itself
    // stop an answer.
    RegistryCalls calls() {
        return RegistryCalls{
            [this](const std::string& address, const CancelToken&) {
                // Logged before anything can throw, so a request that fails or is cancelled still
                // counts as sent.
                log.push_back("list " + address);
                if (on_request) on_request("list");
                if (list_failure) throw std::runtime_error(*list_failure);
                // A document goes with status 200 alone; other statuses come with nullopt.
                return ListReply{status, status == 200 ? std::optional<Value>(list) : std::nullopt};
            },
            [this](const std::string& address, const std::string& person_id, const CancelToken&) {
                log.push_back("detail " + address + " " + person_id);
                if (on_request) on_request(person_id);
                if (detail_failure) throw std::runtime_error(*detail_failure);
                // A personId without an entry makes at() throw std::out_of_range, so a test that
                // renames or adds a person must also add a detail reply under that id.
                return details.at(person_id);
            }};
    }
};

// Valid as long as "data" is still in the list document; a test that has erased it must not call
// this or person_record() afterwards.
Value& list_data(Terminal& t) { return t.list.as_object()[1].second; }
Value& person_record(Terminal& t, std::size_t i) { return list_data(t).as_array()[i]; }
Value& person_detail(Terminal& t, const std::string& id) {
    return t.details.at(id).as_object()[1].second;
}
// The member of that name in an object value, for changing it in place.
Value& member(Value& object, const std::string& name) {
    for (auto& [key, value] : object.as_object())
        if (key == name) return value;
    // A misspelt name in an arrangement stops the test here instead of leaving the reply
    // unchanged.
    throw std::logic_error("no member " + name);
}
// Unlike member(), this says nothing when the name is not there. The other members keep their
// order.
void erase(Value& object, const std::string& name) {
    auto& members = object.as_object();
    std::erase_if(members, [&](const json::Member& m) { return m.first == name; });
}

class ExportTest : public ::testing::Test {
protected:
    // The export reports a missing "faces" folder as a failure and does not make one, so the
    // fixture provides it. dir_ is already built when this body runs, although it is declared
    // further down.
    ExportTest() { fs::create_directory(workdir() / "faces"); }
    const fs::path& workdir() const { return dir_.path(); }
    fs::path faces() const { return workdir() / "faces"; }
    fs::path picture(const std::string& file_name) const {
        // Going through std::u8string makes the path read the bytes as UTF-8; a plain narrow
        // string would be read in the platform's own encoding, which on Windows need not be UTF-8.
        return faces() / fs::path(std::u8string(file_name.begin(), file_name.end()));
    }

private:
    TempDir dir_{"export"};
};

TEST_F(ExportTest, RequestsTableAndPicturesInOrder) {
    Terminal terminal;
    // Each detail request finds out.csv written; the first picture is on the
    // disk before any other request goes out.
    std::vector<std::pair<bool, std::set<std::string>>> seen;
    // The hook runs before the request is answered, so each entry shows the disk as the requests
    // before it left it.
    terminal.on_request = [&](const std::string&) {
        seen.emplace_back(fs::exists(workdir() / "out.csv"), pictures_in(faces()));
    };

    const ExportResult result = export_registrations("10.0.0.1:8080", terminal.calls(), workdir());

    EXPECT_EQ(result.outcome, ExportResult::Outcome::Completed);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(terminal.log, (std::vector<std::string>{"list 10.0.0.1:8080", "detail 10.0.0.1:8080 p0",
                                                      "detail 10.0.0.1:8080 p1"}));
    using Seen = std::pair<bool, std::set<std::string>>;
    // One entry each for the list, p0 and p1. The picture of u1 appears in none of them because no
    // request follows it; the reads below find it once the export has returned.
    EXPECT_EQ(seen, (std::vector<Seen>{{false, {}},
                                       {true, {}},
                                       {true, {"u0_山田.jpg"}}}));
    EXPECT_EQ(read_file(picture("u0_山田.jpg")), "Man");
    EXPECT_EQ(read_file(picture("u1_佐藤.jpg")), "M");
    // The first column has an empty heading and holds the row number counted from 0. Lines end in
    // CR LF, the last one included.
    EXPECT_EQ(read_file(workdir() / "out.csv"), ",personId,userId,age\r\n0,p0,u0,30\r\n1,p1,u1,30\r\n");
}

TEST_F(ExportTest, OtherListStatusWritesNothing) {
    // 201 and 204 are here to show that a success code in general is not enough to go on. The
    // rounds share one folder, so a file left by one status would also fail the next.
    for (long status : {201L, 204L, 302L, 0L}) {
        SCOPED_TRACE(status);
        Terminal terminal;
        terminal.status = status;
        const ExportResult result = export_registrations("10.0.0.1", terminal.calls(), workdir());
        EXPECT_EQ(result.outcome, ExportResult::Outcome::OtherStatus);
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(terminal.log, std::vector<std::string>{"list 10.0.0.1"});
        EXPECT_FALSE(fs::exists(workdir() / "out.csv"));
        EXPECT_TRUE(pictures_in(faces()).empty());
    }
}

TEST_F(ExportTest, ObserverHearsTheTableThenEachPersonInOrder) {
    Terminal terminal;
    std::vector<std::string> heard;
    // Requests and observer calls go into the same vector, which is what lets the test check their
    // order relative to each other.
    terminal.on_request = [&](const std::string& request) { heard.push_back("request " + request); };
    ExportObserver observer;
    observer.table_written = [&](std::size_t n) {
        // The word "unwritten" would appear if the observer were told before out.csv exists, so
        // the plain "table 2" expected below also proves that the file was there.
        heard.push_back("table " + std::to_string(n) + (fs::exists(workdir() / "out.csv") ? "" : " unwritten"));
    };
    observer.person_done = [&](std::size_t done) {
        // Counting the pictures at the moment of the call shows that person N is reported done
        // after the Nth picture is in the folder and before the next request.
        heard.push_back("done " + std::to_string(done) + " with " +
                        std::to_string(pictures_in(faces()).size()) + " pictures");
    };

    const ExportResult result =
        export_registrations("10.0.0.1", terminal.calls(), workdir(), observer);

    EXPECT_EQ(heard, (std::vector<std::string>{"request list", "table 2", "request p0",
                                               "done 1 with 1 pictures", "request p1",
                                               "done 2 with 2 pictures"}));
    EXPECT_EQ(result.outcome, ExportResult::Outcome::Completed);
    // persons is the number of records in the table, while done counts the persons whose picture
    // was handled; after a complete run the two agree.
    EXPECT_EQ(result.persons, std::optional<std::size_t>(2));
    EXPECT_EQ(result.done, 2u);
}

// Wherever the cancel comes, nothing is sent or written after it and what was
// written stays.
TEST_F(ExportTest, CancelStopsBeforeTheNextRequest) {
    const struct {
        const char* label;
        // The request during which the cancel comes, or "done N" after the Nth
        // person; "" cancels before the export.
        std::string during;
        // The call sees the cancel itself and aborts, as a transfer in flight does.
        bool call_aborts;
        // The requests that must have gone out, including the one during which the cancel came.
        std::vector<std::string> log;
        bool table_written;
        std::set<std::string> pictures;
        // Equal to the number of pictures in each row: a person whose reply arrived but whose
        // picture was not written does not count.
        std::size_t done;
    } cases[] = {
        {"before the list request", "", false, {}, false, {}, 0},
        {"during the list request, which completes", "list", false, {"list 10.0.0.1"}, false, {}, 0},
        {"during the list transfer, aborted", "list", true, {"list 10.0.0.1"}, false, {}, 0},
        {"during a detail request, which completes", "p0", false,
         {"list 10.0.0.1", "detail 10.0.0.1 p0"}, true, {}, 0},
        {"between the persons", "done 1", false, {"list 10.0.0.1", "detail 10.0.0.1 p0"}, true,
         {"u0_山田.jpg"}, 1},
        {"during a detail transfer, aborted", "p1", true,
         {"list 10.0.0.1", "detail 10.0.0.1 p0", "detail 10.0.0.1 p1"}, true, {"u0_山田.jpg"}, 1},
    };
    // The row that cancels during p0 without aborting is the subtle one: the detail reply arrives
    // whole, yet its picture is not written and done stays 0. The same holds for the list, where a
    // complete reply after a cancel gives no out.csv.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row gets its own folder, since files left by one row would be taken for the work of
        // the next.
        TempDir dir{"export-cancel"};
        fs::create_directory(dir.path() / "faces");
        Terminal terminal;
        CancelToken cancel;
        // This row expects an empty log, so the token has to be looked at before the list request
        // and not just between persons.
        if (c.during.empty()) cancel.cancel();
        terminal.on_request = [&](const std::string& request) {
            // Request names are "list" or a personId, so "done 1" matches none of them and that
            // row is cancelled by the observer below.
            if (request != c.during) return;
            cancel.cancel();
            // The export has to turn this exception into the outcome Cancelled; if it let it
            // through, the test would end here with an unexpected exception.
            if (c.call_aborts) throw Cancelled();
        };
        std::size_t table_heard = 0;
        ExportObserver observer;
        observer.table_written = [&](std::size_t) { ++table_heard; };
        observer.person_done = [&](std::size_t done) {
            if (c.during == "done " + std::to_string(done)) cancel.cancel();
        };

        const ExportResult result =
            export_registrations("10.0.0.1", terminal.calls(), dir.path(), observer, cancel);

        EXPECT_EQ(result.outcome, ExportResult::Outcome::Cancelled);
        EXPECT_EQ(terminal.log, c.log);
        EXPECT_EQ(fs::exists(dir.path() / "out.csv"), c.table_written);
        EXPECT_EQ(table_heard, c.table_written ? 1u : 0u);
        // The count of persons is known exactly when the table was written, and is absent
        // otherwise, not zero.
        EXPECT_EQ(result.persons, c.table_written ? std::optional<std::size_t>(2) : std::nullopt);
        EXPECT_EQ(pictures_in(dir.path() / "faces"), c.pictures);
        EXPECT_EQ(result.done, c.done);
    }
}

// What a transfer registers with its token while it waits.
struct CountingWaiter final : CancelToken::Waiter {
    // Atomic because wake() runs on the thread that cancels, while the waiter can belong to
    // another thread, as in the race test below.
    std::atomic<int> wakes{0};
    void wake() noexcept override { wakes.fetch_add(1); }
};

// A cancel wakes exactly the waiters registered at the time, each once a
// cancel; slots given back are taken again; and a waiter may go as soon as its
// registration ended.
TEST(CancelTokenWaiters, ACancelWakesTheRegisteredWaitersOnly) {
    CancelToken token;
    CountingWaiter first, second, gone;
    {
        // This registration ends with its block, before the first cancel, so gone must stay at 0
        // wakes although it lives to the end of the test.
        const CancelToken::Registration ended(token, gone);
    }
    const CancelToken::Registration a(token, first);
    {
        const CancelToken::Registration b(token, second);
        // Many registrations one after another, as one request after another
        // makes them.
        for (int i = 0; i < 1000; ++i) {
            // The waiter is declared before its registration so that it is destroyed after it.
            // Swapping the two lines would leave a registration pointing at a dead waiter.
            CountingWaiter brief;
            const CancelToken::Registration r(token, brief);
        }
        // At this point first and second are registered, and the thousand brief ones have gone.
        token.cancel();
    }
    // Cancelling a token that is already cancelled wakes again: first goes from 1 to 2, while
    // second stays at 1 because b ended with the block above.
    token.cancel();
    EXPECT_TRUE(token.cancelled());
    EXPECT_EQ(first.wakes.load(), 2);
    EXPECT_EQ(second.wakes.load(), 1);
    EXPECT_EQ(gone.wakes.load(), 0);
}

// Registrations come and go on several threads while cancels walk the list:
// no cancel touches a waiter whose registration has ended (the waiters die
// with their registrations; the sanitizer builds see any such touch).
TEST(CancelTokenWaiters, CancelsRaceRegistrationsSafely) {
    CancelToken token;
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            while (!done.load()) {
                // A fresh heap object in each round, so a wake that came after the registration
                // ended would touch freed memory instead of a waiter that is still there.
                auto waiter = std::make_unique<CountingWaiter>();
                {
                    // The inner block ends the registration before reset() frees the waiter; that
                    // order is what a user of the token has to keep.
                    const CancelToken::Registration r(token, *waiter);
                }
                waiter.reset();
            }
        });
    for (int i = 0; i < 2000; ++i) token.cancel();
    // Has to come before the joins, as the workers loop until they see it.
    done.store(true);
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(token.cancelled());
}

// A call that classifies its failure hands the kind on, with its status and limit.
TEST_F(ExportTest, CallClassificationReachesTheFailure) {
    Terminal terminal;
    // Thrown from the second detail request, when the table and the first picture have been
    // written. The arguments after the message are the status, 0 here, and the stall limit.
    terminal.on_request = [](const std::string& request) {
        if (request == "p1")
            throw CallError(FailureKind::Stalled, "no data for 60 s", 0, std::chrono::seconds(60));
    };
    try {
        (void)export_registrations("10.0.0.1", terminal.calls(), workdir());
        FAIL() << "export completed";
    } catch (const ExportError& e) {
        // The export puts the person in front of the call's message but takes over kind and limit
        // as they were.
        EXPECT_STREQ(e.what(), "person 1 (personId \"p1\"): no data for 60 s");
        EXPECT_EQ(int(e.failure().kind), int(FailureKind::Stalled));
        EXPECT_EQ(e.failure().stall_limit, std::chrono::seconds(60));
        EXPECT_EQ(e.failure().person, std::optional<std::size_t>(1));
        EXPECT_EQ(e.failure().pictures_written, 1u);
    }
    // The second run uses the same folder, where out.csv of the first run still lies.
    // table_written below is nevertheless false, because it tells what this run wrote and not what
    // the folder holds.
    terminal.on_request = [](const std::string& request) {
        if (request == "list") throw CallError(FailureKind::ErrorStatus, "status 503", 503);
    };
    try {
        (void)export_registrations("10.0.0.1", terminal.calls(), workdir());
        FAIL() << "export completed";
    } catch (const ExportError& e) {
        EXPECT_EQ(int(e.failure().kind), int(FailureKind::ErrorStatus));
        EXPECT_EQ(e.failure().status, 503);
        // The list request fails before any record is looked at, so there is no person to name.
        EXPECT_FALSE(e.failure().person);
        EXPECT_FALSE(e.failure().table_written);
    }
}

// One row of the failure table: arrange spoils a healthy Terminal or its folder, and the other
// fields say what the export must report and leave behind.
struct FailureCase {
    const char* label;
    std::function<void(Terminal&, const fs::path& workdir)> arrange;
    // "{work}" stands for the working directory; a trailing "*" matches any rest
    // (the table writer's own wording).
    std::string message;
    // The personIds asked for, in order, including the one whose request or reply failed.
    std::vector<std::string> details_sent;
    bool table_written;
    // The size of this set is also the pictures_written expected in the failure.
    std::set<std::string> pictures;
    // The default suits the rows about a malformed detail or record; rows of another kind name
    // theirs.
    FailureKind kind = FailureKind::UnreadableReply;
};

TEST_F(ExportTest, FailureNamesThePersonAndMemberAndKeepsWhatWasWritten) {
    // The prefix once the personId has been read. Rows that fail on the record itself or on its
    // personId spell out the shorter "person 1: ", as there is no id to show yet.
    const std::string p1 = "person 1 (personId \"p1\"): ";
    const std::vector<std::string> both = {"p0", "p1"};
    const std::set<std::string> first = {"u0_山田.jpg"};
    // details_sent tells when a fault is noticed. A bad personId is found before the second detail
    // request, so just p0 is listed; a bad userId is found after it, so both are.
    const std::vector<FailureCase> cases = {
        {"list request fails",
         [](Terminal& t, const fs::path&) { t.list_failure = "list request to http://10.0.0.1/x failed: refused"; },
         "list request to http://10.0.0.1/x failed: refused", {}, false, {}, FailureKind::Interrupted},
        {"list reply not an object", [](Terminal& t, const fs::path&) { t.list = Array{}; },
         "list reply is an array, not an object", {}, false, {}, FailureKind::UnreadableReply},
        {"list data missing", [](Terminal& t, const fs::path&) { erase(t.list, "data"); },
         "list reply member \"data\" is missing", {}, false, {}, FailureKind::UnreadableReply},
        {"list data null: the table refuses it before writing",
         [](Terminal& t, const fs::path&) { list_data(t) = Value(); },
         "cannot write the person table '{work}/out.csv': *", {}, false, {}, FailureKind::UnreadableReply},
        {"list data an object with members",
         [](Terminal& t, const fs::path&) { list_data(t) = Object{{"personId", "p0"}}; },
         "list reply member \"data\" is an object with members, not an array of person records", {},
         true, {}, FailureKind::UnreadableReply},
        {"record not an object", [](Terminal& t, const fs::path&) { person_record(t, 1) = Value(); },
         "person 1: record is null, not an object", {"p0"}, true, first},
        {"personId missing", [](Terminal& t, const fs::path&) { erase(person_record(t, 1), "personId"); },
         "person 1: record member \"personId\" is missing", {"p0"}, true, first},
        {"personId a number",
         [](Terminal& t, const fs::path&) { member(person_record(t, 1), "personId") = json::integer(1); },
         "person 1: record member \"personId\" is a number, not a string", {"p0"}, true, first},
        {"detail request fails",
         [](Terminal& t, const fs::path&) { t.detail_failure = "detail request failed: connection refused"; },
         "person 0 (personId \"p0\"): detail request failed: connection refused", {"p0"}, true, {}, FailureKind::Interrupted},
        {"detail reply not an object", [](Terminal& t, const fs::path&) { t.details["p1"] = "x"; },
         p1 + "detail reply is a string, not an object", both, true, first},
        {"detail data missing", [](Terminal& t, const fs::path&) { erase(t.details["p1"], "data"); },
         p1 + "detail reply member \"data\" is missing", both, true, first},
        {"detail data an array", [](Terminal& t, const fs::path&) { person_detail(t, "p1") = Array{}; },
         p1 + "detail is an array, not an object", both, true, first},
        {"faces missing", [](Terminal& t, const fs::path&) { erase(person_detail(t, "p1"), "faces"); },
         p1 + "detail member \"faces\" is missing", both, true, first},
        {"a personId with a quote and Japanese stands escaped in the message",
         [](Terminal& t, const fs::path&) {
             // The id is changed in the record and the reply is stored under the new id, otherwise
             // at() in the Terminal would throw first. The reply has a name but no faces, which
             // gives the expected message.
             member(person_record(t, 1), "personId") = "p\"山";
             t.details["p\"山"] = Object{{"data", Object{{"name", "x"}}}};
         },
         "person 1 (personId \"p\\\"山\"): detail member \"faces\" is missing", {"p0", "p\"山"}, true,
         first},
        {"faces an object",
         [](Terminal& t, const fs::path&) { member(person_detail(t, "p1"), "faces") = Object{}; },
         p1 + "detail member \"faces\" is an object, not an array", both, true, first},
        {"faces empty",
         [](Terminal& t, const fs::path&) { member(person_detail(t, "p1"), "faces") = Array{}; },
         p1 + "detail member \"faces\" is an empty array", both, true, first},
        {"first face not an object",
         [](Terminal& t, const fs::path&) { member(person_detail(t, "p1"), "faces") = Array{"TQ=="}; },
         p1 + "first face is a string, not an object", both, true, first},
        {"orgimg missing",
         [](Terminal& t, const fs::path&) {
             member(person_detail(t, "p1"), "faces") = Array{Object{{"faceId", "f"}}};
         },
         p1 + "first face member \"orgimg\" is missing", both, true, first},
        {"orgimg a number",
         [](Terminal& t, const fs::path&) {
             member(person_detail(t, "p1"), "faces") = Array{Object{{"orgimg", json::integer(5)}}};
         },
         p1 + "first face member \"orgimg\" is a number, not a string", both, true, first},
        {"userId missing, after the detail request",
         [](Terminal& t, const fs::path&) { erase(person_record(t, 1), "userId"); },
         p1 + "record member \"userId\" is missing", both, true, first},
        {"userId a boolean",
         [](Terminal& t, const fs::path&) { member(person_record(t, 1), "userId") = true; },
         p1 + "record member \"userId\" is a boolean, not a string", both, true, first},
        {"name missing", [](Terminal& t, const fs::path&) { erase(person_detail(t, "p1"), "name"); },
         p1 + "detail member \"name\" is missing", both, true, first},
        {"name null",
         [](Terminal& t, const fs::path&) { member(person_detail(t, "p1"), "name") = Value(); },
         p1 + "detail member \"name\" is null, not a string", both, true, first},
        {"orgimg does not decode",
         [](Terminal& t, const fs::path&) {
             // The png header is not removed, so its letters are decoded too. "data", "image/png"
             // and "base64" give 19 data characters and the colon, semicolon and comma count for
             // nothing. T at offset 22 completes the fifth group, and Q at offset 23 stands alone
             // in the sixth, hence 1 character from offset 23.
             t.details["p1"] = detail_reply("佐藤", Array{face("data:image/png;base64,TQ==")});
         },
         p1 + "face picture '{work}/faces/u1_佐藤.jpg': Base64 text ends inside a group: 1 data character "
              "from offset 23 on, and no padding ends them",
         both, true, first, FailureKind::PictureNotSaved},
        {"faces folder missing, after out.csv and the first detail",
         [](Terminal&, const fs::path& workdir) { fs::remove(workdir / "faces"); },
         "person 0 (personId \"p0\"): face picture '{work}/faces/u0_山田.jpg': the folder '{work}/faces' does "
         "not exist",
         {"p0"}, true, {}, FailureKind::FacesFolderMissing},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir{"export-failure"};
        fs::create_directory(dir.path() / "faces");
        Terminal terminal;
        // Runs before the export, which then works on the altered replies or folder.
        c.arrange(terminal, dir.path());

        // A copy, because the text is adapted to this run. Separators are swapped just in messages
        // that hold "{work}", so the address in the first row keeps its slashes.
        std::string message = c.message;
        // The messages write the paths under {work} with "/"; Windows joins them with a backslash.
        if (message.find("{work}") != std::string::npos)
            std::replace(message.begin(), message.end(), '/',
                         static_cast<char>(fs::path::preferred_separator));
        // Put in after the separators were swapped, so the folder's own text is taken over as it
        // is.
        const std::string work = utf8(dir.path());
        // The loop is needed because the row about the missing folder names "{work}" twice. It
        // searches from the front each time, so it relies on the folder's path not containing the
        // marker itself; 6 is the marker's length.
        for (auto at = message.find("{work}"); at != std::string::npos; at = message.find("{work}"))
            message.replace(at, 6, work);
        const bool prefix_only = message.ends_with('*');
        if (prefix_only) message.pop_back();
        try {
            (void)export_registrations("10.0.0.1", terminal.calls(), dir.path());
            ADD_FAILURE() << "export completed";
        } catch (const ExportError& e) {
            const std::string what = e.what();
            EXPECT_EQ(prefix_only ? what.substr(0, message.size()) : what, message);
            // The classification agrees with the message, without reading it.
            const ExportFailure& f = e.failure();
            EXPECT_EQ(int(f.kind), int(c.kind));
            std::optional<std::size_t> person;
            // Skips the 7 characters of "person " and reads the digits up to the next sign:
            // "person 1 (personId ..." gives 1. Messages about the list have no such start and
            // leave the optional empty.
            if (what.starts_with("person ")) person = std::stoul(what.substr(7));
            EXPECT_EQ(f.person, person);
            EXPECT_EQ(f.table_written, c.table_written);
            EXPECT_EQ(f.pictures_written, c.pictures.size());
        }

        // The list request is part of each row's log, as even the row where it fails has sent it.
        std::vector<std::string> log = {"list 10.0.0.1"};
        for (const auto& id : c.details_sent) log.push_back("detail 10.0.0.1 " + id);
        EXPECT_EQ(terminal.log, log);
        EXPECT_EQ(fs::exists(dir.path() / "out.csv"), c.table_written);
        EXPECT_EQ(pictures_in(dir.path() / "faces"), c.pictures);
    }
}

// Pictures are written while the next request runs. One that the disk refuses
// is the failure, with the persons before it counted, and it ends the request
// in flight at once instead of waiting for its reply; one that does not decode
// is found before the next request goes out.
TEST_F(ExportTest, FailedPictureEndsTheRequestInFlight) {
    struct Case {
        const char* label;
        std::function<void(Terminal&, const fs::path& picture)> arrange;
        // A part of the message to look for, since the text around it holds paths.
        const char* cause;
        // What stands at the failed picture's name afterwards; empty for a folder.
        std::string left;
        // True where the fault shows up just on writing, when the request for p2 may already be
        // under way or may not; the test has to accept both.
        bool next_may_be_sent;
    };
    const std::vector<Case> cases = {
        {"the disk refuses it",
         [](Terminal&, const fs::path& picture) { fs::create_directory(picture); }, "cannot replace",
         "", true},
        {"its Base64 does not decode",
         [](Terminal& t, const fs::path& picture) {
             t.details["p1"] = detail_reply("佐藤", Array{face("data:image/png;base64,TQ==")});
             // The temporary stream closes at the end of the statement, so the content is on file
             // before the export starts.
             std::ofstream(picture, std::ios::binary) << "earlier";
         },
         "Base64 text ends inside a group", "earlier", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir{"export-in-flight"};
        fs::create_directory(dir.path() / "faces");
        // Must be the name the export builds for p1, so that the folder or the earlier file made
        // by arrange stands exactly where the picture has to go.
        const fs::path failed = dir.path() / "faces" / fs::path(u8"u1_佐藤.jpg");
        Terminal terminal;
        // A third person is needed so that a request can be in flight while the picture of p1 is
        // being written.
        list_data(terminal).as_array().push_back(record("p2", "u2"));
        terminal.details["p2"] = detail_reply("鈴木", Array{face("TWFu")});
        c.arrange(terminal, failed);
        std::atomic<bool> ended_by_cancel{false};
        CancelToken cancel;
        RegistryCalls calls = terminal.calls();
        // The init-capture copies the original function before the assignment replaces it, so
        // inner calls the Terminal and not this lambda again.
        calls.query_person = [&, inner = calls.query_person](const std::string& address,
                                                             const std::string& person_id,
                                                             const CancelToken& token) {
            if (person_id == "p2") {
                // p2 is answered here and never reaches inner, so the entry that the Terminal
                // would have logged is added by hand.
                terminal.log.push_back("detail " + address + " p2");
                // A reply that would come only after long: only a cancel ends it.
                for (int i = 0; i < 3000 && !token.cancelled(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // The wait above gives up after 3000 rounds of 10 ms, about 30 s. Without a cancel
                // this stores false and the comparison with third_sent fails, instead of the test
                // hanging.
                ended_by_cancel = token.cancelled();
                // The export must still report the picture as the cause and not take this for a
                // cancel by the caller.
                throw Cancelled();
            }
            return inner(address, person_id, token);
        };

        try {
            (void)export_registrations("10.0.0.1", calls, dir.path(), {}, cancel);
            ADD_FAILURE() << "export completed";
        } catch (const ExportError& e) {
            EXPECT_EQ(e.failure().kind, FailureKind::PictureNotSaved);
            EXPECT_EQ(e.failure().person, std::optional<std::size_t>(1));
            EXPECT_EQ(e.failure().pictures_written, 1u);
            const std::string message = e.what();
            EXPECT_NE(message.find("person 1 (personId \"p1\")"), std::string::npos) << message;
            EXPECT_NE(message.find(c.cause), std::string::npos) << message;
        }
        // The third request may not have gone out at all; if it did, the failure ended it.
        const bool third_sent = terminal.log.size() == 4;
        EXPECT_EQ(ended_by_cancel.load(), third_sent);
        EXPECT_TRUE(c.next_may_be_sent || !third_sent);
        // The request was ended through the token it was given, yet the caller's own token must
        // stay untouched, or the caller would take the failure for its own cancel.
        EXPECT_FALSE(cancel.cancelled());
        // The name of u1 was there before the export began; u2 must be missing.
        EXPECT_EQ(pictures_in(dir.path() / "faces"),
                  (std::set<std::string>{"u0_山田.jpg", "u1_佐藤.jpg"}));
        if (c.left.empty()) {
            EXPECT_TRUE(fs::is_directory(failed));
        } else {
            EXPECT_EQ(read_file(failed), c.left);
        }
    }
}

// A failure of a call keeps its own exception attached, so a caller can still
// tell what kind of failure it was.
TEST_F(ExportTest, WrappedFailureStaysNested) {
    Terminal terminal;
    terminal.detail_failure = "connection refused";
    try {
        (void)export_registrations("10.0.0.1", terminal.calls(), workdir());
        FAIL() << "export completed";
    } catch (const ExportError& e) {
        try {
            // Returns quietly when no exception is attached, and the FAIL below then reports it.
            std::rethrow_if_nested(e);
            FAIL() << "nothing nested";
        } catch (const std::runtime_error& inner) {
            EXPECT_STREQ(inner.what(), "connection refused");
        }
    }
}

}  // namespace
}  // namespace brinmoor
