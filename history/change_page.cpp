#include "history/change_page.h"

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "core/export/face_image.h"
#include "core/files/utf8_path.h"
#include "history/html_text.h"
#include "history/page_face.h"
#include "history/page_limits.h"

namespace brinmoor::history {

namespace fs = std::filesystem;

namespace {

// A picture column as wide as the widest face; the column of two faces is as
// wide as they and the arrow between them make it.
std::string picture_column_style() {
    return "td.pic { width: " + std::to_string(page_face_width) + "px; }";
}

constexpr std::string_view page_style = R"(
.faces { display: flex; align-items: center; }
.nochange { font-size: 22px; font-weight: 700; margin: 24px 0; }
.limit { margin: 12px 0 8px; }
)";

bool all_digits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// userIds that are numbers in the order of their values ("999" before
// "1001"), others in byte order after them; then by personId.
bool user_order(const RunPerson& a, const RunPerson& b) {
    const bool na = all_digits(a.user_id), nb = all_digits(b.user_id);
    if (na != nb) return na;
    if (na) {
        const auto value = [](const std::string& t) {
            return std::string_view(t).substr(std::min(t.find_first_not_of('0'), t.size()));
        };
        const std::string_view va = value(a.user_id), vb = value(b.user_id);
        if (va.size() != vb.size()) return va.size() < vb.size();
        if (va != vb) return va < vb;
    }
    if (a.user_id != b.user_id) return a.user_id < b.user_id;
    return a.person_id < b.person_id;
}

std::vector<RunPerson> sorted(std::vector<RunPerson> persons) {
    std::stable_sort(persons.begin(), persons.end(), user_order);
    return persons;
}

std::string name_html(const RunPerson& p) {
    return p.name ? isolated(*p.name) : "<span class=\"muted\">（名前の記録なし）</span>";
}

std::string person_cells(const RunPerson& p) {
    return "<td class=\"uid id\">" + isolated(p.user_id) + "</td><td class=\"name\">" +
           name_html(p) + "</td><td class=\"pid id muted\">" + isolated(p.person_id) + "</td>";
}

// The picture of a person in a faces folder: the file its userId and name
// give; for a person recorded without a name, the one picture in `names`
// whose name starts with its userId, if there is exactly one.
std::optional<fs::path> face_of(const RunPerson& p, const fs::path& faces,
                                const std::vector<std::string>& names) {
    if (p.name) return faces / utf8_path(face_file_name(p.user_id, *p.name));
    const std::string stem = face_file_name(p.user_id, "");
    const std::string prefix = stem.substr(0, stem.size() - 4);  // "<userId>_"
    std::optional<fs::path> found;
    for (const std::string& name : names) {
        if (!name.starts_with(prefix)) continue;
        if (found) return std::nullopt;
        found = faces / utf8_path(name);
    }
    return found;
}

// How a section of `rows` rows is shown when each row carries `faces_per_row`
// pictures: the rows before `with_faces` with them, the rows up to `shown` as
// text, the rest only counted.
struct SectionShare {
    std::size_t with_faces = 0;
    std::size_t shown = 0;
};

SectionShare share_of(std::size_t rows, std::size_t faces_per_row) {
    const std::size_t shown = std::min(rows, page_rows_per_section);
    return {std::min(shown, page_pictures_per_section / faces_per_row), shown};
}

// A count with commas between groups of three digits, "17,000".
std::string grouped(std::size_t n) {
    const std::string digits = std::to_string(n);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// A section's table head; with the picture column or, for its rows beyond
// the pictures, without it after a line that says why.
void table_start(std::ostream& out, std::string_view picture_heading) {
    out << "<table>\n<thead><tr>";
    if (!picture_heading.empty()) out << "<th>" << picture_heading << "</th>";
    out << "<th>userId</th><th>名前</th><th>personId</th></tr></thead>\n<tbody>\n";
}

void table_end(std::ostream& out) { out << "</tbody>\n</table>\n"; }

void text_rows_start(std::ostream& out, std::size_t from, const char* unit) {
    out << "<p class=\"limit\">" << grouped(from + 1) << " " << unit
        << "目からは写真を省き、文字だけで示します。</p>\n";
    table_start(out, {});
}

// The count of the rows left out and the CSV beside the page that lists them.
void rest_in_report(std::ostream& out, const ChangePage& page, std::size_t rest, const char* unit) {
    if (rest == 0) return;
    const std::string report = change_report_name(page.earlier_run);
    out << "<p class=\"limit\" data-rest=\"" << std::to_string(rest) << "\">ほか " << grouped(rest)
        << " " << unit << "はこのページに載せていません。すべては同じフォルダーの <a href=\""
        << url_segment(report) << "\">" << html_escaped(report) << "</a> にあります。</p>\n";
}

void persons_section(std::ostream& out, const ChangePage& page, const char* id, const char* title,
                     const std::vector<RunPerson>& persons, const fs::path& faces,
                     const std::vector<std::string>& pictures) {
    if (persons.empty()) return;
    const SectionShare share = share_of(persons.size(), 1);
    out << "<section id=\"" << id << "\">\n<h2>" << title << "（" << std::to_string(persons.size())
        << " 人）</h2>\n";
    table_start(out, "写真");
    const std::vector<RunPerson> rows = sorted(persons);
    for (std::size_t i = 0; i < share.shown; ++i) {
        const RunPerson& p = rows[i];
        if (i == share.with_faces) {
            table_end(out);
            text_rows_start(out, i, "人");
        }
        out << "<tr class=\"person\">";
        if (i < share.with_faces)
            out << "<td class=\"pic\">" << page_face(face_of(p, faces, pictures)) << "</td>";
        out << person_cells(p) << "</tr>\n";
    }
    table_end(out);
    rest_in_report(out, page, persons.size() - share.shown, "人");
    out << "</section>\n";
}

void replaced_section(std::ostream& out, const ChangePage& page) {
    const std::vector<std::string>& replaced = page.changes->pictures_replaced;
    if (replaced.empty()) return;
    // Whose each picture is: the person of this run whose userId and name give its name.
    std::map<std::string, const RunPerson*> owners;
    for (const RunPerson& p : *page.persons)
        if (p.name) owners.emplace(face_file_name(p.user_id, *p.name), &p);
    struct Row {
        RunPerson person;
        const std::string* file;
    };
    std::vector<Row> rows;
    rows.reserve(replaced.size());
    for (const std::string& file : replaced) {
        const auto owner = owners.find(file);
        rows.push_back({owner != owners.end() ? *owner->second : RunPerson{"", "", file}, &file});
    }
    owners.clear();
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return user_order(a.person, b.person); });
    // Each row shows two faces, the earlier and the new.
    const SectionShare share = share_of(rows.size(), 2);
    out << "<section id=\"pictures-replaced\">\n<h2>写真差し替え（" << std::to_string(rows.size())
        << " 枚）</h2>\n";
    table_start(out, "前回 → 今回");
    for (std::size_t i = 0; i < share.shown; ++i) {
        const Row& row = rows[i];
        if (i == share.with_faces) {
            table_end(out);
            text_rows_start(out, i, "枚");
        }
        out << "<tr class=\"replaced\">";
        if (i < share.with_faces) {
            const fs::path name = utf8_path(*row.file);
            out << "<td class=\"pics\"><div class=\"faces\"><span class=\"old\">"
                << page_face(page.earlier_faces / name)
                << "</span><span class=\"arrow\" aria-label=\"から\">→</span><span class=\"new\">"
                << page_face(page.faces / name) << "</span></div></td>";
        }
        out << person_cells(row.person) << "</tr>\n";
    }
    table_end(out);
    rest_in_report(out, page, rows.size() - share.shown, "枚");
    out << "</section>\n";
}

void count_item(std::ostream& out, const char* kind, const char* label, std::size_t n) {
    out << "<li><span class=\"n\" data-count=\"" << kind << "\">" << std::to_string(n) << "</span>"
        << label << "</li>";
}

}  // namespace

std::string change_page_name(const std::string& earlier_run) {
    return "changes-since-" + earlier_run + ".html";
}

void write_change_page(const ChangePage& page, std::ostream& out) {
    const RunChanges& c = *page.changes;
    out << page_start("変更の報告 " + page.address + " " + page.run,
                      picture_column_style() + std::string(page_style));
    out << "<header>\n<h1>変更の報告 " << isolated(page.address) << "</h1>\n<ul class=\"counts\">";
    count_item(out, "persons-added", "人物追加", c.persons_added.size());
    count_item(out, "persons-removed", "人物削除", c.persons_removed.size());
    count_item(out, "pictures-added", "写真追加", c.pictures_added.size());
    count_item(out, "pictures-removed", "写真削除", c.pictures_removed.size());
    count_item(out, "pictures-replaced", "写真差し替え", c.pictures_replaced.size());
    out << "</ul>\n<p class=\"muted\">今回 <time>" << run_start_text(page.run)
        << "</time>（前回 <time>" << run_start_text(page.earlier_run)
        << "</time> からの変更）</p>\n</header>\n";

    const bool unchanged =
        c.persons_added.empty() && c.persons_removed.empty() && c.pictures_changed() == 0;
    if (unchanged) {
        out << "<p class=\"nochange\">変更なし</p>\n";
    } else {
        persons_section(out, page, "persons-added", "人物追加", c.persons_added, page.faces,
                        c.pictures_added);
        persons_section(out, page, "persons-removed", "人物削除", c.persons_removed,
                        page.earlier_faces, c.pictures_removed);
        replaced_section(out, page);
    }
    out << page_end();
}

}  // namespace brinmoor::history
