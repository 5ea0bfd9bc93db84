/*
 * Works out how two runs differ and writes the result as CSV rows. compare_runs touches no disk:
 * it takes the earlier folder's file names as a set, which picture_names can gather beforehand,
 * and sorts persons and pictures into the lists of a RunChanges. write_change_report then prints
 * those lists kind by kind, keeping each list's order.
 */
#include "history/change_report.h"

#include <algorithm>
#include <system_error>

#include "core/table/csv_cell.h"

namespace brinmoor::history {

namespace fs = std::filesystem;

namespace {

// Persons of `from` that `other` lacks, each as often as it lacks it, in the
// order of `from`.
std::vector<RunPerson> missing_from(const std::vector<RunPerson>& from,
                                    const std::vector<RunPerson>& other) {
    // Counts how many copies in `other` are still unmatched. With from = A, A, B and other = A,
    // the first A uses up the single count, so the second A and B are returned.
    std::map<RunPerson, std::size_t> left;
    for (const RunPerson& p : other) ++left[p];
    std::vector<RunPerson> missing;
    for (const RunPerson& p : from) {
        auto it = left.find(p);
        if (it != left.end() && it->second > 0)
            --it->second;
        else
            missing.push_back(p);
    }
    return missing;
}

// One line, its cells quoted as out.csv quotes them.
void line(std::ostream& out, const char* what, const std::string& person_id,
          const std::string& user_id, const std::string& picture) {
    // Every row has four fields: person rows pass an empty picture and picture rows pass empty
    // ids, but the commas stay so that columns line up with the header.
    std::string text = what;
    for (const std::string* cell : {&person_id, &user_id, &picture}) {
        text += ',';
        append_cell(text, *cell);
    }
    text += "\r\n";
    out << text;
}

}  // namespace

RunChanges compare_runs(const std::vector<RunPerson>& earlier, const std::vector<RunPerson>& now,
                        const std::map<std::string, EarlierPicture>& pictures,
                        const std::set<std::string>& earlier_pictures) {
    RunChanges changes;
    changes.persons_added = missing_from(now, earlier);
    changes.persons_removed = missing_from(earlier, now);
    // Whether the earlier run had the picture is told by its folder, so that
    // a file there that could not be opened counts as replaced, not added.
    for (const auto& [name, earlier_file] : pictures) {
        // Each current picture lands in at most one list, and one that compared Same lands in
        // none. The map and the set iterate in key order, which gives the lists their byte order
        // without a sort.
        if (!earlier_pictures.contains(name))
            changes.pictures_added.push_back(name);
        else if (earlier_file == EarlierPicture::Damaged)
            changes.pictures_healed.push_back(name);
        else if (earlier_file != EarlierPicture::Same)
            changes.pictures_replaced.push_back(name);
    }
    for (const std::string& name : earlier_pictures)
        if (!pictures.contains(name)) changes.pictures_removed.push_back(name);
    return changes;
}

// A folder that cannot be opened yields an empty set. Links are skipped because symlink_status
// reports the link itself, not its target.
std::set<std::string> picture_names(const fs::path& faces) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(faces, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->symlink_status(ec).type() != fs::file_type::regular) continue;
        const std::u8string name = it->path().filename().u8string();
        // u8string yields char8_t units, so the bytes are copied one by one into a plain
        // std::string, still UTF-8.
        names.emplace(name.begin(), name.end());
    }
    return names;
}

std::string change_report_name(const std::string& earlier_run) {
    return "changes-since-" + earlier_run + ".csv";
}

void write_change_report(const RunChanges& changes, std::ostream& out) {
    out << "\xEF\xBB\xBF"
        << "変更,personId,userId,写真\r\n";
    for (const RunPerson& p : changes.persons_added) line(out, "人物追加", p.person_id, p.user_id, "");
    for (const RunPerson& p : changes.persons_removed)
        line(out, "人物削除", p.person_id, p.user_id, "");
    for (const std::string& name : changes.pictures_added) line(out, "写真追加", "", "", name);
    for (const std::string& name : changes.pictures_removed) line(out, "写真削除", "", "", name);
    for (const std::string& name : changes.pictures_replaced)
        line(out, "写真差し替え", "", "", name);
    for (const std::string& name : changes.pictures_healed)
        line(out, "損傷していた前回の写真を新しく保存", "", "", name);
}

}  // namespace brinmoor::history
