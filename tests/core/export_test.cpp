#include "registration_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "../temp_dir.h"
#include "../test_files.h"

namespace brinmoor {
namespace {
namespace fs = std::filesystem;
using json::Array;
using json::Object;
using json::Value;
using test_support::TempDir;

using test_support::utf8;
using test_support::read_file;

std::set<std::string> pictures_in(const fs::path& folder) {
    std::set<std::string> names;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(utf8(entry.path().filename()));
    return names;
}

Value record(const std::string& person_id, const std::string& user_id) {
    return Object{{"personId", person_id}, {"userId", user_id}, {"age", json::integer(30)}};
}

Value detail_reply(const std::string& name, Array faces) {
    return Object{{"code", json::integer(0)},
                  {"data", Object{{"name", name}, {"faces", std::move(faces)}}}};
}

Value face(const std::string& orgimg) { return Object{{"faceId", "f"}, {"orgimg", orgimg}}; }

// A terminal in memory: the list document, the detail reply of each personId,
// and a log of the calls in the order they came.
struct Terminal {
    long status = 200;
    Value list = Object{{"code", json::integer(0)},
                        {"data", Array{record("p0", "u0"), record("p1", "u1")}}};
    std::map<std::string, Value> details = {
        {"p0", detail_reply("山田", Array{face("data:image/jpeg;base64,TWFu")})},
        {"p1", detail_reply("佐藤", Array{face("data:image/jpeg;base64,TQ==")})},
    };
    std::optional<std::string> list_failure;
    std::optional<std::string> detail_failure;
    std::vector<std::string> log;
    // Called inside each request, before it answers.
    std::function<void(const std::string& request)> on_request;

    RegistryCalls calls() {
        return RegistryCalls{
            [this](const std::string& address, const CancelToken&) {
                log.push_back("list " + address);
                if (on_request) on_request("list");
                if (list_failure) throw std::runtime_error(*list_failure);
                return ListReply{status, status == 200 ? std::optional<Value>(list) : std::nullopt};
            },
            [this](const std::string& address, const std::string& person_id, const CancelToken&) {
                log.push_back("detail " + address + " " + person_id);
                if (on_request) on_request(person_id);
                if (detail_failure) throw std::runtime_error(*detail_failure);
                return details.at(person_id);
            }};
    }
};

Value& list_data(Terminal& t) { return t.list.as_object()[1].second; }
Value& person_record(Terminal& t, std::size_t i) { return list_data(t).as_array()[i]; }
Value& person_detail(Terminal& t, const std::string& id) {
    return t.details.at(id).as_object()[1].second;
}
// The member of that name in an object value, for changing it in place.
Value& member(Value& object, const std::string& name) {
    for (auto& [key, value] : object.as_object())
        if (key == name) return value;
    throw std::logic_error("no member " + name);
}
void erase(Value& object, const std::string& name) {
    auto& members = object.as_object();
    std::erase_if(members, [&](const json::Member& m) { return m.first == name; });
}

class ExportTest : public ::testing::Test {
protected:
    ExportTest() { fs::create_directory(workdir() / "faces"); }
    const fs::path& workdir() const { return dir_.path(); }
    fs::path faces() const { return workdir() / "faces"; }
    fs::path picture(const std::string& file_name) const {
        return faces() / fs::path(std::u8string(file_name.begin(), file_name.end()));
    }

private:
    TempDir dir_{"export"};
};

TEST_F(ExportTest, RequestsTableAndPicturesInOrder) {
    Terminal terminal;
    // Each detail request finds out.csv written and exactly the pictures of the
    // persons before it.
    std::vector<std::pair<bool, std::set<std::string>>> seen;
    terminal.on_request = [&](const std::string&) {
        seen.emplace_back(fs::exists(workdir() / "out.csv"), pictures_in(faces()));
    };

    const ExportResult result = export_registrations("10.0.0.1:8080", terminal.calls(), workdir());

    EXPECT_EQ(result.outcome, ExportResult::Outcome::Completed);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(terminal.log, (std::vector<std::string>{"list 10.0.0.1:8080", "detail 10.0.0.1:8080 p0",
                                                      "detail 10.0.0.1:8080 p1"}));
    using Seen = std::pair<bool, std::set<std::string>>;
    EXPECT_EQ(seen, (std::vector<Seen>{{false, {}},
                                       {true, {}},
                                       {true, {"u0_山田.jpg"}}}));
    EXPECT_EQ(read_file(picture("u0_山田.jpg")), "Man");
    EXPECT_EQ(read_file(picture("u1_佐藤.jpg")), "M");
    EXPECT_EQ(read_file(workdir() / "out.csv"), ",personId,userId,age\r\n0,p0,u0,30\r\n1,p1,u1,30\r\n");
}

TEST_F(ExportTest, OtherListStatusWritesNothing) {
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

struct FailureCase {
    const char* label;
    std::function<void(Terminal&, const fs::path& workdir)> arrange;
    // "{work}" stands for the working directory; a trailing "*" matches any rest
    // (the table writer's own wording).
    std::string message;
    std::vector<std::string> details_sent;
    bool table_written;
    std::set<std::string> pictures;
};

TEST_F(ExportTest, FailureNamesThePersonAndMemberAndKeepsWhatWasWritten) {
    const std::string p1 = "person 1 (personId \"p1\"): ";
    const std::vector<std::string> both = {"p0", "p1"};
    const std::set<std::string> first = {"u0_山田.jpg"};
    const std::vector<FailureCase> cases = {
        {"list request fails",
         [](Terminal& t, const fs::path&) { t.list_failure = "list request to http://10.0.0.1/x failed: refused"; },
         "list request to http://10.0.0.1/x failed: refused", {}, false, {}},
        {"list reply not an object", [](Terminal& t, const fs::path&) { t.list = Array{}; },
         "list reply is an array, not an object", {}, false, {}},
        {"list data missing", [](Terminal& t, const fs::path&) { erase(t.list, "data"); },
         "list reply member \"data\" is missing", {}, false, {}},
        {"list data null: the table refuses it before writing",
         [](Terminal& t, const fs::path&) { list_data(t) = Value(); },
         "cannot write the person table '{work}/out.csv': *", {}, false, {}},
        {"list data an object with members",
         [](Terminal& t, const fs::path&) { list_data(t) = Object{{"personId", "p0"}}; },
         "list reply member \"data\" is an object with members, not an array of person records", {},
         true, {}},
        {"record not an object", [](Terminal& t, const fs::path&) { person_record(t, 1) = Value(); },
         "person 1: record is null, not an object", {"p0"}, true, first},
        {"personId missing", [](Terminal& t, const fs::path&) { erase(person_record(t, 1), "personId"); },
         "person 1: record member \"personId\" is missing", {"p0"}, true, first},
        {"personId a number",
         [](Terminal& t, const fs::path&) { member(person_record(t, 1), "personId") = json::integer(1); },
         "person 1: record member \"personId\" is a number, not a string", {"p0"}, true, first},
        {"detail request fails",
         [](Terminal& t, const fs::path&) { t.detail_failure = "detail request failed: connection refused"; },
         "person 0 (personId \"p0\"): detail request failed: connection refused", {"p0"}, true, {}},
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
             t.details["p1"] = detail_reply("佐藤", Array{face("data:image/png;base64,TQ==")});
         },
         p1 + "face picture '{work}/faces/u1_佐藤.jpg': Base64 text ends inside a group: 1 data character "
              "from offset 23 on, and no padding ends them",
         both, true, first},
        {"faces folder missing, after out.csv and the first detail",
         [](Terminal&, const fs::path& workdir) { fs::remove(workdir / "faces"); },
         "person 0 (personId \"p0\"): face picture '{work}/faces/u0_山田.jpg': the folder '{work}/faces' does "
         "not exist",
         {"p0"}, true, {}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir{"export-failure"};
        fs::create_directory(dir.path() / "faces");
        Terminal terminal;
        c.arrange(terminal, dir.path());

        std::string message = c.message;
        // The messages write the paths under {work} with "/"; Windows joins them with a backslash.
        if (message.find("{work}") != std::string::npos)
            std::replace(message.begin(), message.end(), '/',
                         static_cast<char>(fs::path::preferred_separator));
        const std::string work = utf8(dir.path());
        for (auto at = message.find("{work}"); at != std::string::npos; at = message.find("{work}"))
            message.replace(at, 6, work);
        const bool prefix_only = message.ends_with('*');
        if (prefix_only) message.pop_back();
        try {
            (void)export_registrations("10.0.0.1", terminal.calls(), dir.path());
            ADD_FAILURE() << "export completed";
        } catch (const std::exception& e) {
            const std::string what = e.what();
            EXPECT_EQ(prefix_only ? what.substr(0, message.size()) : what, message);
        }

        std::vector<std::string> log = {"list 10.0.0.1"};
        for (const auto& id : c.details_sent) log.push_back("detail 10.0.0.1 " + id);
        EXPECT_EQ(terminal.log, log);
        EXPECT_EQ(fs::exists(dir.path() / "out.csv"), c.table_written);
        EXPECT_EQ(pictures_in(dir.path() / "faces"), c.pictures);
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
            std::rethrow_if_nested(e);
            FAIL() << "nothing nested";
        } catch (const std::runtime_error& inner) {
            EXPECT_STREQ(inner.what(), "connection refused");
        }
    }
}

}  // namespace
}  // namespace brinmoor
