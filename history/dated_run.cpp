#include "history/dated_run.h"

#include <optional>
#include <utility>

#include "core/files/file_replace.h"
#include "core/files/quoted_path.h"
#include "core/files/utf8_path.h"
#include "core/text/sha256.h"
#include "history/change_page.h"
#include "history/change_report.h"
#include "history/manifest.h"
#include "history/run_file.h"
#include "history/run_flush.h"

namespace brinmoor::history {

namespace fs = std::filesystem;

namespace {

// The persons of a list reply the export took: an export completes only when
// every record had a personId and a userId.
std::vector<RunPerson> persons_of(const json::Value& document) {
    std::vector<RunPerson> persons;
    const json::Value* data = document.find("data");
    if (data == nullptr || !data->is_array()) return persons;
    for (const json::Value& record : data->as_array()) {
        const json::Value* id = record.find("personId");
        const json::Value* user = record.find("userId");
        if (id != nullptr && user != nullptr && id->is_string() && user->is_string())
            persons.push_back({id->as_string(), user->as_string()});
    }
    return persons;
}

// The SHA-256 of a file the run wrote, read back from the system's cache.
Sha256Digest file_digest(const fs::path& file) {
    std::error_code ec;
    const std::optional<Sha256Digest> digest = run_file_digest(file, ec);
    if (!digest) throw std::runtime_error("cannot read " + quoted_path(file));
    return *digest;
}

}  // namespace

bool read_back_due(std::string_view picture, std::uint64_t round) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : picture) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash % read_back_cycle == round % read_back_cycle;
}

DatedExport::DatedExport(fs::path run, DatedPlan plan, const RegistryCalls& calls)
    : run_(std::move(run)), plan_(std::move(plan)), calls_(calls) {
    calls_.query_all_person = [this, inner = calls.query_all_person](
                                  const std::string& address, const CancelToken& cancel) {
        ListReply reply = inner(address, cancel);
        address_ = address;
        if (reply.document) persons_ = persons_of(*reply.document);
        return reply;
    };
    // The names are kept for the change pages, which show a removed person's
    // name and face long after the terminal forgot them.
    calls_.query_person = [this, inner = calls.query_person](const std::string& address,
                                                             const std::string& person_id,
                                                             const CancelToken& cancel) {
        json::Value reply = inner(address, person_id, cancel);
        const json::Value* data = reply.find("data");
        const json::Value* name = data != nullptr ? data->find("name") : nullptr;
        if (name != nullptr && name->is_string()) names_[person_id] = name->as_string();
        return reply;
    };
    if (plan_.earlier) {
        earlier_faces_ = plan_.earlier->folder / "faces";
        // The share to read back is known now: its files come off the disk
        // while the terminal is asked, not one by one as each is linked.
        for (const auto& [name, recorded] : plan_.earlier->record.pictures)
            if (reads_back(name)) read_ahead(earlier_faces_ / utf8_path(name));
    }
    picture_writer_ = [this](const fs::path& picture, std::string_view bytes) {
        keep_picture(picture, bytes);
    };
}

bool DatedExport::reads_back(const std::string& picture) const {
    return plan_.fresh || (plan_.read_back && read_back_due(picture, plan_.round));
}

void DatedExport::keep_picture(const fs::path& picture, std::string_view bytes) {
    const std::string name = utf8_text(picture.filename());
    // The digest of the bytes in memory: the record's, and the manifest's line,
    // without reading the file back, whether it is written or linked.
    const Sha256Digest digest = sha256(bytes);
    LinkAttempt link;
    if (plan_.earlier) {
        const auto& recorded = plan_.earlier->record.pictures;
        const auto found = recorded.find(name);
        const RecordedPicture* earlier = found == recorded.end() ? nullptr : &found->second;
        link = link_if_unchanged(earlier_faces_ / picture.filename(), picture, bytes, digest,
                                 earlier, reads_back(name));
    }
    if (!link.linked) write_new_picture(picture, bytes);
    const RecordedPicture record{plain_file_stamp(picture).value_or(FileStamp{}), digest};
    const std::lock_guard lock(written_mutex_);
    compared_[name] = link.earlier;
    recorded_[name] = record;
}

ChangeCounts DatedExport::complete() {
    ChangeCounts counts;
    const std::lock_guard lock(written_mutex_);
    for (RunPerson& p : persons_)
        if (const auto name = names_.find(p.person_id); name != names_.end()) p.name = name->second;
    std::vector<ManifestEntry> manifest;
    manifest.reserve(recorded_.size() + 2);
    for (const auto& [name, picture] : recorded_)
        manifest.push_back({"faces/" + name, picture.digest});
    std::vector<fs::path> unflushed{run_ / "out.csv"};
    manifest.push_back({"out.csv", file_digest(unflushed.back())});
    if (plan_.earlier) {
        const RunChanges changes = compare_runs(plan_.earlier->record.persons, persons_, compared_,
                                                picture_names(earlier_faces_));
        const std::string earlier = utf8_text(plan_.earlier->folder.filename());
        // Both written as they are made, so that a run's memory does not grow
        // with them; their digests are read back from the system's cache.
        const std::string report_name = change_report_name(earlier);
        replace_file(run_ / report_name,
                     [&](std::ostream& out) { write_change_report(changes, out); });
        manifest.push_back({report_name, file_digest(run_ / report_name)});
        unflushed.push_back(run_ / report_name);
        if (plan_.change_page) {
            const std::string page_name = change_page_name(earlier);
            const ChangePage page{address_, utf8_text(run_.filename()), earlier, &changes,
                                  &persons_, run_ / "faces", earlier_faces_};
            replace_file(run_ / page_name,
                         [&](std::ostream& out) { write_change_page(page, out); });
            manifest.push_back({page_name, file_digest(run_ / page_name)});
            unflushed.push_back(run_ / page_name);
        }
        counts.persons_added = changes.persons_added.size();
        counts.persons_removed = changes.persons_removed.size();
        counts.pictures = changes.pictures_changed();
        counts.healed = changes.pictures_healed;
        counts.earlier_run = earlier;
    } else {
        counts.first = true;
    }
    write_manifest(run_, manifest);
    flush_run(run_, unflushed);
    mark_complete(run_, {address_, persons_, recorded_, plan_.round});
    if (plan_.keep) prune_runs(run_.parent_path(), *plan_.keep, run_);
    return counts;
}

std::vector<DatedPlan> plan_dated_runs(const std::vector<fs::path>& runs,
                                       std::optional<unsigned> keep, bool fresh) {
    std::vector<DatedPlan> plans;
    for (const fs::path& run : runs) {
        DatedPlan plan{newest_complete_run(run.parent_path(), run), keep};
        plan.fresh = fresh;
        if (plan.earlier) plan.round = plan.earlier->record.round + 1;
        plans.push_back(std::move(plan));
    }
    return plans;
}

}  // namespace brinmoor::history
