// Every way an export can break, against the terminal simulator over loopback
// with the real HTTP client, in a working directory that already holds an
// earlier export. Each fault must end as a clean outcome or one error, leave the
// earlier files whole unless they were replaced whole, leave no temporary file,
// and a normal export right after it must succeed.

#include "core/export/registration_export.h"

#include <gtest/gtest.h>


#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/export/face_image.h"
#include "core/json/json.h"
#include "core/table/person_table.h"
#include "net/registry_client.h"
#include "simulator/terminal_simulator.h"
#include "tests/file_access.h"
#include "tests/loopback.h"
#include "tests/temp_dir.h"
#include "tests/test_files.h"
#include "tests/wine_check.h"

namespace brinmoor {
namespace {
namespace fs = std::filesystem;
using sim::LocationForm;
using sim::Person;
using sim::Registry;
using sim::ReplyPlan;
using sim::TerminalSimulator;
using test_support::AsOtherUser;
using test_support::closed_port;
using test_support::TempDir;

// Held as std::string so that they can be joined to other text, as in chain_end() and the message
// expected for a refused connection.
const std::string list = brinmoor::list_path;
const std::string detail = brinmoor::detail_path;
// Stands in a Tree where a file's bytes would be. A file holding just these characters would look
// like a folder, so no test file may have them as its contents.
constexpr const char* folder_mark = "<folder>";

using test_support::relative_name;
using test_support::utf8;
using test_support::write_file;

// Going through char8_t makes the path decode the bytes as UTF-8 on each platform. A path built
// from a plain std::string takes the native narrow encoding on Windows, where the kanji names
// could come out wrong.
fs::path from_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// In one read: some files are 50 MB.
std::string read_file(const fs::path& p) {
    // Binary mode, because the table's lines end in \r\n and Windows' text mode would drop the \r,
    // so that a correct file would compare as different.
    std::ifstream in(p, std::ios::binary);
    std::string bytes(fs::file_size(p), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Everything under the folder by relative path: a file's bytes, or folder_mark.
using Tree = std::map<std::string, std::string>;

// The folder itself gets no entry, but the folders below it do, empty ones included. A temporary
// file left behind therefore shows up as an extra name.
Tree tree_of(const fs::path& folder) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = relative_name(entry.path(), folder);
        tree[name] = entry.is_directory() ? folder_mark : read_file(entry.path());
    }
    return tree;
}

// Names and sizes only: some files are 50 MB.
void expect_tree(const Tree& actual, const Tree& expected) {
    // Two passes: this one finds expected entries that are missing or changed, the one below finds
    // entries nobody expected. ADD_FAILURE does not stop the test, so one run reports the
    // differences together.
    for (const auto& [name, bytes] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end())
            ADD_FAILURE() << "missing " << name;
        else if (found->second != bytes)
            ADD_FAILURE() << name << " differs: " << found->second.size() << " bytes, expected "
                          << bytes.size();
    }
    for (const auto& [name, bytes] : actual)
        if (!expected.count(name)) ADD_FAILURE() << "unexpected " << name << " (" << bytes.size() << " bytes)";
}

// Builds the expected table with the program's own writer, so these tests check that the right
// table arrives whole, not how a table is laid out. The body must be valid JSON with a "data"
// member, as the result of find is dereferenced unchecked.
std::string table_of(const std::string& list_body) {
    std::ostringstream out;
    write_person_table(*json::parse(list_body).find("data"), out);
    return out.str();
}

// The user identifier comes from the list record and the name from the detail, as in
// "work/faces/u1_山田.jpg" for the first standard person.
std::string picture_name(const Person& p) {
    return "work/faces/" + face_file_name(p.record.find("userId")->as_string(),
                                          p.detail.find("name")->as_string());
}

ReplyPlan body_plan(int status, std::string body) {
    ReplyPlan plan;
    plan.status = status;
    plan.body = std::move(body);
    return plan;
}

// Three persons; the first one's picture name is already in faces/.
Registry standard_registry() {
    Registry registry;
    const char* names[][3] = {{"p1", "u1", "山田"}, {"p2", "u2", "佐藤"}, {"p3", "u3", "鈴木"}};
    std::uint64_t seed = 11;
    for (const auto& n : names)
        registry.push_back(sim::make_person(n[0], n[1], n[2], {sim::make_face_jpeg(800, seed++)}));
    return registry;
}

// The earlier export the working directory starts from.
const std::string earlier_table = "\"\",personId,userId\r\n0,old1,u1\r\n";
// This picture has the name p1's new one will get, so it shows whether the file was left whole or
// replaced whole. The one below belongs to nobody in the registry and must outlive an export.
const std::string earlier_recurring = "earlier picture of u1_山田";
const std::string earlier_other = "earlier picture of u9_old";

// The test creates the entries in the map's order, and "work" sorts before "work/faces", which
// sorts before the pictures in it, so a folder exists before its contents. outside.txt would
// reveal a change made next to the working directory.
Tree earlier_tree() {
    return {{"outside.txt", "next to the working directory"},
            {"work", folder_mark},
            {"work/out.csv", earlier_table},
            {"work/faces", folder_mark},
            {"work/faces/u1_山田.jpg", earlier_recurring},
            {"work/faces/u9_old.jpg", earlier_other}};
}

// `tree` after an export of the list body whose first `pictures` persons of
// `registry` were written.
Tree written(Tree tree, const std::string& list_body, const Registry& registry,
             std::size_t pictures) {
    // Assigning by name replaces an entry or adds it and leaves the rest alone. With pictures = 1,
    // the table and u1_山田.jpg are new, u9_old.jpg stays and there is no u2 picture. The count must
    // not exceed the registry's size, and a person's first face is the one expected.
    tree["work/out.csv"] = table_of(list_body);
    for (std::size_t i = 0; i < pictures; ++i) tree[picture_name(registry[i])] = registry[i].faces.front();
    return tree;
}

Tree written(const Registry& registry, std::size_t pictures) {
    return written(earlier_tree(), sim::list_reply_body(registry), registry, pictures);
}

// What a fault may tamper with: the simulator's replies, the files in the working directory, and
// the address the export is given. The terminal is held by reference and must outlive the stage.
struct Stage {
    TerminalSimulator& terminal;
    fs::path work;
    std::string address;
};

// The kind is compared only when the export throws. An export that returns leaves an empty
// message, so an expectation of Completed or OtherStatus must have no words.
struct Expect {
    enum class End { Completed, OtherStatus, Failed };
    End end = End::Failed;
    // The failure's classification.
    FailureKind kind = FailureKind::Interrupted;
    // Each occurs in the failure's message.
    std::vector<std::string> words{};
    // The temporary folder afterwards.
    Tree tree = earlier_tree();
};

// The default tree is the untouched earlier export, which fits a failure before the table is
// replaced. Later failures must pass their own tree.
Expect failed(FailureKind kind, std::vector<std::string> words, Tree tree = earlier_tree()) {
    return {Expect::End::Failed, kind, std::move(words), std::move(tree)};
}

// The failure of person `index` of the standard registry, after the table and
// the pictures before it.
Expect failed_at(std::size_t index, FailureKind kind, std::vector<std::string> words) {
    // Persons are counted from 0, so the index is also the number of pictures already written.
    // Index 1 expects the words person 1 (personId "p2"), the new table and p1's picture. It
    // assumes the simulator still has the standard persons, so a fault that changes the registry
    // cannot use it.
    const Registry registry = standard_registry();
    const std::string id = registry[index].person_id();
    words.insert(words.begin(), "person " + std::to_string(index) + " (personId \"" + id + "\")");
    return failed(kind, std::move(words), written(registry, index));
}

// A list body of n persons, the standard three first; the others are unknown to
// the terminal, whose detail reply for them has a null "data".
std::string long_list_body(std::size_t n) {
    // For i = 3 the loop adds personId "x3", userId "y3" and age 3; ages start again from 0 at i =
    // 90.
    std::string body = R"({"code": 0, "msg": "ok", "data": [)";
    const Registry registry = standard_registry();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) body += ", ";
        body += i < registry.size() ? json::write(registry[i].record)
                                    : R"({"personId": "x)" + std::to_string(i) + R"(", "userId": "y)" +
                                          std::to_string(i) + R"(", "age": )" + std::to_string(i % 90) + "}";
    }
    return body + "]}";
}

// nested(2, "1") gives [[1]]; with an empty inner text the innermost brackets are an empty array,
// which is still valid JSON.
std::string nested(std::size_t depth, const std::string& inner) {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// The rows below fill these members by position. A row that sets a late one, such as the stall
// limit, must also spell out those before it, and a member inserted in the middle would shift the
// values of such rows.
struct Fault {
    const char* name;
    // Sets the fault up; returns how the export must end.
    std::function<Expect(Stage&)> arrange;
    // Undoes what arrange did to the working directory; the simulator's plans
    // and registry are reset by the test.
    std::function<void(Stage&)> clear = [](Stage&) {};
    // Read before arrange runs, because the simulator takes its options when it is constructed.
    bool https = false;
    // Runs the export with folder permissions in force.
    bool permissions = false;
    // The client's stall limit for the faulty export.
    std::chrono::milliseconds stall = net::stall_limit;
};

// Short enough for a test, long enough for any reply that keeps sending.
constexpr std::chrono::seconds short_stall{1};

// A path other than the list's own, which the chain starts from and which therefore answers with a
// redirect.
std::string chain_end() { return "/moved" + list; }

// Sets both folders to 0755 rather than adding bits, so it undoes the removed write bits as well
// as the working folder that was opened to all.
void restore_permissions(Stage& s) {
    const auto usual = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                       fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(s.work, usual);
    fs::permissions(s.work / "faces", usual);
}

// The lambdas run inside the test, once the simulator is up and the earlier export is on disk, not
// when this array is initialised. The words are pieces of messages from the program and from
// libcurl, so a reworded message has to be changed here too.
const Fault faults[] = {
    {"connection_refused",
     [](Stage& s) {
         // The address changes first, so that the expected message carries the same port. The test
         // puts the simulator's address back before the second export.
         s.address = "127.0.0.1:" + std::to_string(closed_port());
         return failed(FailureKind::Unreachable, {"list request to http://" + s.address + list, "Couldn't connect to server"});
     }},
    {"list_cut_mid_body",
     [](Stage& s) {
         ReplyPlan plan;
         // Half the body's length keeps the cut inside the body however long the list is. Nothing
         // of a partial list may reach out.csv, so the earlier tree is expected unchanged.
         plan.cut_after = sim::list_reply_body(s.terminal.registry()).size() / 2;
         s.terminal.set_reply(list, plan);
         return failed(FailureKind::Interrupted, {"list request", "transfer closed with"});
     }},
    {"detail_cut_mid_body",
     [](Stage& s) {
         ReplyPlan plan;
         // p2 is the registry's second person. By the time its detail breaks off, the table and
         // p1's picture have been replaced, and they stay.
         plan.cut_after = sim::detail_reply_body(s.terminal.registry()[1]).size() / 2;
         s.terminal.set_detail_reply("p2", plan);
         return failed_at(1, FailureKind::Interrupted, {"detail request", "transfer closed with"});
     }},
    {"detail_announces_a_terabyte",
     [](Stage& s) {
         // The client must neither trust the length for its buffer nor wait
         // past the closed connection.
         ReplyPlan plan;
         plan.headers = {{"Content-Length", "1000000000000"}};
         s.terminal.set_detail_reply("p2", plan);
         return failed_at(1, FailureKind::Interrupted, {"detail request", "transfer closed with"});
     }},
    {"list_not_http",
     [](Stage& s) {
         ReplyPlan plan;
         // libcurl takes a reply without an HTTP status line for HTTP/0.9 and refuses it by
         // default, hence the word expected below.
         plan.not_http = "SSH-2.0-OpenSSH_9.2\r\n\r\n";
         s.terminal.set_reply(list, plan);
         return failed(FailureKind::Interrupted, {"list request", "HTTP/0.9"});
     }},
    {"detail_closed_without_a_byte",
     [](Stage& s) {
         ReplyPlan plan;
         plan.not_http = "";
         // p3 is the last person, so the pictures of p1 and p2 are already in place when this one
         // fails.
         s.terminal.set_detail_reply("p3", plan);
         return failed_at(2, FailureKind::Interrupted, {"detail request", "Empty reply from server"});
     }},
    {"list_corrupt_gzip",
     [](Stage& s) {
         ReplyPlan plan;
         plan.coding = sim::Coding::CorruptGzip;
         s.terminal.set_reply(list, plan);
         return failed(FailureKind::Interrupted, {"list request", "gzip body cannot be inflated"});
     }},
    {"detail_corrupt_gzip",
     [](Stage& s) {
         ReplyPlan plan;
         plan.coding = sim::Coding::CorruptGzip;
         // Set for the detail path, not for one person, so the first detail request already fails:
         // the table is new, but no picture has been replaced.
         s.terminal.set_reply(detail, plan);
         return failed_at(0, FailureKind::Interrupted, {"detail request", "gzip body cannot be inflated"});
     }},
    {"thirty_one_redirects",
     [](Stage& s) {
         // One more than the client follows. Together with the next row this pins the limit from
         // both sides: 30 redirects still reach the list, 31 do not.
         sim::plan_redirect_chain(s.terminal, list, chain_end(), 31, 307);
         return failed(FailureKind::Interrupted, {"list request", "after 30 redirects"});
     }},
    {"thirty_redirects_succeed",
     [](Stage& s) {
         sim::plan_redirect_chain(s.terminal, list, chain_end(), 30, 308, LocationForm::Absolute);
         return Expect{Expect::End::Completed, {}, {}, written(s.terminal.registry(), 3)};
     }},
    {"redirect_to_another_scheme",
     [](Stage& s) {
         s.terminal.set_reply(list, sim::redirect(302, s.terminal.location(list, LocationForm::OtherScheme)));
         return failed(FailureKind::Interrupted, {"list request", "scheme \"ftp\""});
     }},
    {"https_certificate_not_trusted",
     [](Stage& s) {
         // The failure counts as Unreachable because the certificate is checked during the TLS
         // handshake, before a request can be sent to the target. The message must name the
         // redirect target, not just the address the export was given.
         s.terminal.set_reply(list, sim::redirect(307, s.terminal.location(list, LocationForm::Https)));
         return failed(FailureKind::Unreachable, {"list request", "at redirect target https://127.0.0.1:", "certificate"});
     },
     [](Stage&) {}, true},
    {"slow_replies_complete",
     [](Stage& s) {
         ReplyPlan slow;
         // The stall limit is about time without data, not about the length of the whole transfer.
         // A late first byte and a reply that arrives 64 bytes at a time, 25 ms apart, must both
         // go through.
         slow.delay = std::chrono::milliseconds(500);
         s.terminal.set_reply(list, slow);
         ReplyPlan trickled;
         trickled.trickle = std::chrono::milliseconds(25);
         trickled.trickle_bytes = 64;
         s.terminal.set_detail_reply("p2", trickled);
         return Expect{Expect::End::Completed, {}, {}, written(s.terminal.registry(), 3)};
     }},
    {"detail_stalls",
     [](Stage& s) {
         ReplyPlan silent;
         // Far beyond the one second of short_stall, so the client has to give up first. The
         // expected text "1 s" comes from that constant, and the two must change together.
         silent.delay = std::chrono::seconds(60);
         s.terminal.set_detail_reply("p2", silent);
         return failed_at(1, FailureKind::Stalled, {"detail request", "no data for 1 s"});
     },
     [](Stage&) {}, false, false, short_stall},
    {"list_trickle_pauses_past_the_limit",
     [](Stage& s) {
         ReplyPlan trickled;
         // Here data does arrive, 16 bytes of it, before a pause of 30 s. A limit that watched
         // only for the first byte would miss this.
         trickled.trickle = std::chrono::seconds(30);
         trickled.trickle_bytes = 16;
         s.terminal.set_reply(list, trickled);
         return failed(FailureKind::Stalled, {"list request", "no data for 1 s"});
     },
     [](Stage&) {}, false, false, short_stall},
    {"list_status_500",
     [](Stage& s) {
         s.terminal.set_reply(list, body_plan(500, R"({"code": 500})"));
         return failed(FailureKind::ErrorStatus, {"list request", "status 500"});
     }},
    {"list_status_204",
     [](Stage& s) {
         // Unlike the 500 above, a 204 is not an error: the export returns normally with an
         // outcome other than Completed, and writes nothing.
         s.terminal.set_reply(list, body_plan(204, ""));
         return Expect{Expect::End::OtherStatus, {}, {}, earlier_tree()};
     }},
    {"list_not_json",
     [](Stage& s) {
         s.terminal.set_reply(list, body_plan(200, "<html>busy</html>"));
         return failed(FailureKind::UnreadableReply, {"list request", "the reply is not JSON"});
     }},
    {"detail_not_json",
     [](Stage& s) {
         // The transfer itself is complete and only the JSON stops short, so the kind is
         // UnreadableReply, where a cut connection gives Interrupted.
         s.terminal.set_detail_reply("p2", body_plan(200, R"({"data": {"name": "佐藤", "faces": [)"));
         return failed_at(1, FailureKind::UnreadableReply, {"detail request", "the reply is not JSON"});
     }},
    {"hundred_thousand_persons",
     [](Stage& s) {
         // The whole list goes into out.csv; the export then ends at the first
         // person the terminal does not know, so only three details are sent.
         const std::string body = long_list_body(100'000);
         s.terminal.set_reply(list, body_plan(200, body));
         const Registry registry = s.terminal.registry();
         return failed(FailureKind::UnreadableReply, {"person 3 (personId \"x3\")", "detail is null, not an object"},
                       written(earlier_tree(), body, registry, 3));
     }},
    {"fifty_megabyte_face",
     [](Stage& s) {
         Registry registry = s.terminal.registry();
         // The expected tree is built from this changed registry, so it holds the same large
         // picture that the simulator sends. The test sets the standard registry again before the
         // second export.
         registry[1] = sim::make_person("p2", "u2", "佐藤", {sim::make_jpeg(64, 64, 5, 50'000'000)});
         s.terminal.set_registry(registry);
         return Expect{Expect::End::Completed, {}, {}, written(registry, 3)};
     }},
    {"list_nested_100000_deep",
     [](Stage& s) {
         // The brackets all match, so the depth is the only thing for the reader to refuse.
         s.terminal.set_reply(list, body_plan(200, R"({"data": )" + nested(100'000, "") + "}"));
         return failed(FailureKind::UnreadableReply, {"list request", "the reply is not JSON", "nesting deeper than 1000"});
     }},
    {"detail_nested_100000_deep",
     [](Stage& s) {
         s.terminal.set_detail_reply("p1", body_plan(200, R"({"data": {"name": )" + nested(100'000, "1") + "}}"));
         return failed_at(0, FailureKind::UnreadableReply, {"detail request", "the reply is not JSON", "nesting deeper than 1000"});
     }},
    {"record_nested_at_the_readers_limit",
     [](Stage& s) {
         // As deep as the reader takes: an array cell and an object spread into
         // one column of a long dotted name.
         std::string deep_object = "1";
         // The outer object, the "data" array and the record are three levels, so 990 more make
         // 993, just under the limit of 1000. The array cell below reaches the same depth.
         for (int i = 0; i < 990; ++i) deep_object = R"({"k": )" + deep_object + "}";
         const std::string body = R"({"data": [{"personId": "p1", "userId": "u1", "cell": )" +
                                  nested(990, "2") + R"(, "tree": )" + deep_object + "}]}";
         s.terminal.set_reply(list, body_plan(200, body));
         // The list names p1 alone, so one picture is expected even though the simulator knows
         // three persons.
         return Expect{Expect::End::Completed, {}, {}, written(earlier_tree(), body, s.terminal.registry(), 1)};
     }},
    {"table_name_taken_by_a_folder",
     [](Stage& s) {
         // A file cannot be renamed over a folder, so the table's last step fails. The file inside
         // shows that the folder was not emptied to make room, and the earlier pictures stay
         // because the table comes before them.
         fs::remove(s.work / "out.csv");
         fs::create_directory(s.work / "out.csv");
         write_file(s.work / "out.csv" / "kept.txt", "inside");
         Tree tree = earlier_tree();
         tree["work/out.csv"] = folder_mark;
         tree["work/out.csv/kept.txt"] = "inside";
         return failed(FailureKind::TableNotWritten, {"out.csv", "cannot replace"}, tree);
     },
     [](Stage& s) {
         // The folder is not empty, so a plain remove would fail. The earlier table goes back so
         // that the next export has a file to replace.
         fs::remove_all(s.work / "out.csv");
         write_file(s.work / "out.csv", earlier_table);
     }},
    {"working_folder_not_writable",
     [](Stage& s) {
         // Only the write bits go. The folder can still be read and searched, but no new file can
         // be made in it, so the export fails before out.csv is touched.
         fs::permissions(s.work, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
         return failed(FailureKind::TableNotWritten, {"out.csv", "cannot create"});
     },
     restore_permissions, false, true},
    {"faces_folder_not_writable",
     [](Stage& s) {
         // The working folder open to all, so that only faces/ refuses.
         fs::permissions(s.work, fs::perms::all);
         fs::permissions(s.work / "faces",
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
         Tree tree = earlier_tree();
         // The table is written before the first picture, so it is already the new one when p1's
         // picture is refused.
         tree["work/out.csv"] = table_of(sim::list_reply_body(s.terminal.registry()));
         return failed(FailureKind::PictureNotSaved, {"person 0 (personId \"p1\")", "u1_山田.jpg", "cannot create"}, tree);
     },
     restore_permissions, false, true},
    {"faces_is_a_file",
     [](Stage& s) {
         fs::remove_all(s.work / "faces");
         write_file(s.work / "faces", "not a folder");
         Tree tree = earlier_tree();
         // Making faces a file removed the earlier pictures, so they are no longer expected.
         tree.erase("work/faces/u1_山田.jpg");
         tree.erase("work/faces/u9_old.jpg");
         tree["work/faces"] = "not a folder";
         tree["work/out.csv"] = table_of(sim::list_reply_body(s.terminal.registry()));
         return failed(FailureKind::FacesFolderMissing, {"person 0 (personId \"p1\")", "u1_山田.jpg", "faces"}, tree);
     },
     [](Stage& s) {
         // The earlier pictures are not put back. They need not be, since the test reads the
         // folder again after this and expects the second export on top of what it finds.
         fs::remove(s.work / "faces");
         fs::create_directory(s.work / "faces");
     }},
    {"picture_name_taken_by_a_folder",
     [](Stage& s) {
         const fs::path taken = s.work / "faces" / from_utf8("u2_佐藤.jpg");
         // Left empty, so that the plain remove in the clearing step can take it away.
         fs::create_directory(taken);
         // p1's picture was written before p2's name was found taken. failed_at would expect the
         // same files but not the extra folder, so the tree is built by hand.
         Tree tree = written(s.terminal.registry(), 1);
         tree["work/faces/u2_佐藤.jpg"] = folder_mark;
         return failed(FailureKind::PictureNotSaved, {"person 1 (personId \"p2\")", "u2_佐藤.jpg", "cannot replace"}, tree);
     },
     [](Stage& s) { fs::remove(s.work / "faces" / from_utf8("u2_佐藤.jpg")); }},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Fault's namespace.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class FaultMatrix : public testing::TestWithParam<Fault> {};

std::string end_name(Expect::End end) {
    switch (end) {
        case Expect::End::Completed: return "completed";
        case Expect::End::OtherStatus: return "other status";
        case Expect::End::Failed: return "failed";
    }
    // Reached only for a value that is none of the enumerators. Leaving out a default case lets
    // compilers warn when a new one is not handled.
    return "?";
}

// Runs one export and checks how it ended.
void expect_export(const Stage& s, const Expect& expect,
                   std::chrono::milliseconds stall = net::stall_limit) {
    // Starts as Failed, so the handler below need not set it; a normal return overwrites it. An
    // exception other than ExportError is not caught here and fails the test by itself.
    Expect::End end = Expect::End::Failed;
    std::string message;
    try {
        const ExportResult result =
            export_registrations(s.address, http_registry_calls(stall), s.work);
        end = result.outcome == ExportResult::Outcome::Completed ? Expect::End::Completed
                                                                  : Expect::End::OtherStatus;
    } catch (const ExportError& e) {
        message = e.what();
        // Compared as int so that a mismatch prints as numbers. The message is attached because it
        // tells which step failed.
        EXPECT_EQ(int(e.failure().kind), int(expect.kind)) << message;
    }
    EXPECT_EQ(end_name(end), end_name(expect.end)) << message;
    for (const auto& word : expect.words)
        EXPECT_NE(message.find(word), std::string::npos) << "\"" << word << "\" not in: " << message;
}

// Each row goes through the same steps: lay out the earlier export, arrange the fault, export,
// compare the tree, clear the fault, export again, compare again. The first comparison must come
// before clearing, which changes the files.
TEST_P(FaultMatrix, EndsCleanlyAndTheNextExportSucceeds) {
    const Fault& fault = GetParam();
    sim::ServerOptions options;
    options.https = fault.https;
    TerminalSimulator terminal(standard_registry(), options);

    TempDir dir{"fault-matrix"};
    for (const auto& [name, bytes] : earlier_tree()) {
        const fs::path p = dir.path() / from_utf8(name);
        if (bytes == folder_mark)
            fs::create_directories(p);
        else
            write_file(p, bytes);
    }
    if (fault.https && test_support::under_wine())
        GTEST_SKIP() << "wine's Schannel takes any server certificate; Windows' checks it";
    Stage stage{terminal, dir.path() / "work", terminal.address()};
    const Expect expect = fault.arrange(stage);

    {
        // The guard lives only in this block, so the export runs with the rights given up, while
        // the comparison and the second export have the usual ones back. It is needed because root
        // is not held back by permission bits.
        std::optional<AsOtherUser> guard;
        if (fault.permissions && !guard.emplace().bites()) {
            // GTEST_SKIP returns from the test at once, so what the fault did to the folder is
            // undone first.
            fault.clear(stage);
            GTEST_SKIP() << "no way to give up this test's file access rights here";
        }
        expect_export(stage, expect, fault.stall);
    }
    expect_tree(tree_of(dir.path()), expect.tree);

    // The fault cleared, the same folder takes a normal export.
    fault.clear(stage);
    terminal.clear_replies();
    terminal.set_registry(standard_registry());
    // Needed after connection_refused, which pointed the stage at a closed port.
    stage.address = terminal.address();
    // Taken after clearing, because faults leave different files behind. After faces_is_a_file,
    // for example, faces/ is empty, and the second export must add three pictures to it and bring
    // back none of the earlier ones.
    const Tree before = tree_of(dir.path());
    expect_export(stage, {Expect::End::Completed});
    expect_tree(tree_of(dir.path()),
                written(before, sim::list_reply_body(standard_registry()), standard_registry(), 3));
}

// The row's name becomes the end of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, testing::ValuesIn(faults),
                         [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brinmoor
