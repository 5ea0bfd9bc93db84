#include "dated_run.h"

#include <utility>

#include "change_page.h"
#include "change_report.h"

namespace brinmoor::history {

namespace fs = std::filesystem;

namespace {

std::string utf8_text(const fs::path& p) {
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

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

}  // namespace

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
        pictures_.earlier_faces = plan_.earlier->folder / "faces";
        pictures_.recorded = plan_.earlier->record.pictures;
    }
    pictures_.written = [this](const fs::path& picture, EarlierPicture earlier,
                               const RecordedPicture& recorded) {
        const std::string name = utf8_text(picture.filename());
        const std::lock_guard lock(written_mutex_);
        compared_[name] = earlier;
        recorded_[name] = recorded;
    };
}

ChangeCounts DatedExport::complete() {
    ChangeCounts counts;
    const std::lock_guard lock(written_mutex_);
    for (RunPerson& p : persons_)
        if (const auto name = names_.find(p.person_id); name != names_.end()) p.name = name->second;
    if (plan_.earlier) {
        const RunChanges changes = compare_runs(plan_.earlier->record.persons, persons_, compared_,
                                                picture_names(pictures_.earlier_faces));
        const std::string earlier = utf8_text(plan_.earlier->folder.filename());
        write_change_report(changes, run_ / change_report_name(earlier));
        write_change_page({address_, utf8_text(run_.filename()), earlier, &changes, &persons_,
                           run_ / "faces", pictures_.earlier_faces},
                          run_ / change_page_name(earlier));
        counts.persons_added = changes.persons_added.size();
        counts.persons_removed = changes.persons_removed.size();
        counts.pictures = changes.pictures_changed();
    } else {
        counts.first = true;
    }
    mark_complete(run_, {address_, persons_, recorded_});
    if (plan_.keep) prune_runs(run_.parent_path(), *plan_.keep, run_);
    return counts;
}

std::vector<DatedPlan> plan_dated_runs(const std::vector<fs::path>& runs,
                                       std::optional<unsigned> keep) {
    std::vector<DatedPlan> plans;
    for (const fs::path& run : runs)
        plans.push_back({newest_complete_run(run.parent_path(), run), keep});
    return plans;
}

}  // namespace brinmoor::history
