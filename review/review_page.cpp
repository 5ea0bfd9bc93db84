#include "review/review_page.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <variant>

#include "core/files/utf8_path.h"
#include "history/html_text.h"
#include "history/page_face.h"
#include "history/page_limits.h"
#include "review/review_csv.h"

namespace brinmoor::review {

namespace {

using history::html_escaped;
using history::isolated;


// The picture column as wide as the widest face, so that none covers the userId.
std::string picture_column_style() {
    return "th.pic { width: " + std::to_string(history::page_face_width) + "px; }";
}

constexpr std::string_view page_style = R"(
table.findings { table-layout: fixed; }
th.uid { width: 150px; }
th.name { width: 240px; }
td.name, td.id { overflow-wrap: anywhere; }
section.terminal { margin-bottom: 40px; }
h3 { font-size: 15px; margin: 20px 0 6px; }
.counts .n.bad { color: #b42318; }
.note { background: #fff8c5; border: 1px solid #d4a72c; border-radius: 6px; padding: 6px 12px; }
.note.bad { background: #ffebe9; border-color: #ff8182; }
.more { margin: 8px 0; }
.matched { font-size: 18px; font-weight: 700; margin: 12px 0; }
)";


std::string name_cell(const std::string& name) {
    return name.empty() ? "<span class=\"muted\">（なし）</span>" : isolated(name);
}

struct Section {
    FindingKind kind;
    const char* id;
    const char* title;
    bool faces;
};

constexpr Section sections[] = {
    {FindingKind::NotOnRoster, "not-on-roster", "名簿にない登録（退職者など）", true},
    {FindingKind::Missing, "missing", "未登録（名簿にあって端末にない）", true},
    {FindingKind::NameDiffers, "name-differs", "名前が違う", false},
    {FindingKind::LeadingZero, "leading-zero", "先頭の0（userId の先頭の 0 だけが違う）", false},
    {FindingKind::Repeated, "repeated", "重複登録", false},
};

void finding_section(std::ostream& out, const TerminalReview& terminal, const Section& section,
                     const RosterFaces& roster_faces) {
    const std::size_t total = terminal.count(section.kind);
    if (total == 0) return;
    out << "<section class=\"kind\" data-kind=\"" << section.id << "\">\n<h3>" << section.title
        << "（" << total << " 件）</h3>\n<table class=\"findings\">\n<thead><tr>";
    if (section.faces) out << "<th class=\"pic\">写真</th>";
    out << "<th class=\"uid\">userId</th><th class=\"name\">名簿の名前</th><th class=\"name\">"
           "端末の名前</th><th>personId</th></tr></thead>\n<tbody>\n";
    std::size_t shown = 0;
    for (const Finding& f : terminal.findings) {
        if (f.kind != section.kind) continue;
        if (shown == history::page_rows_per_section) break;
        out << "<tr class=\"finding\">";
        if (section.faces) {
            out << "<td class=\"pic\">";
            if (history::page_row_has_face(shown))
                out << (f.kind == FindingKind::Missing && f.roster_index
                            ? roster_faces.face(*f.roster_index)
                            : history::page_face(f.face));
            else
                out << "<span class=\"muted\">—</span>";
            out << "</td>";
        }
        out << "<td class=\"uid id\">" << isolated(f.user_id);
        if (f.kind == FindingKind::LeadingZero)
            out << " <span class=\"muted\">（名簿では " << isolated(f.detail) << "）</span>";
        out << "</td><td class=\"name\">" << name_cell(f.roster_name) << "</td><td class=\"name\">"
            << name_cell(f.terminal_name) << "</td><td class=\"pid id muted\">"
            << isolated(f.person_id) << "</td></tr>\n";
        ++shown;
    }
    out << "</tbody>\n</table>\n";
    if (shown < total)
        out << "<p class=\"more\">ほか " << total - shown << " 件は " << review_csv_name
            << " にあります（全 " << total << " 件）</p>\n";
    out << "</section>\n";
}

void count_item(std::ostream& out, const char* kind, const char* label, std::size_t n, bool bad) {
    out << "<li><span class=\"n" << (bad && n > 0 ? " bad" : "") << "\" data-count=\"" << kind
        << "\">" << n << "</span>" << label << "</li>";
}

void terminal_section(std::ostream& out, const TerminalReview& t, const RosterFaces& roster_faces) {
    out << "<section class=\"terminal\">\n<h2>端末 " << isolated(t.terminal.label) << "</h2>\n";
    out << "<ul class=\"counts\">";
    count_item(out, "registered", "登録", t.registered, false);
    count_item(out, "on-roster", "名簿の対象", t.on_roster, false);
    count_item(out, "not-on-roster", "名簿にない", t.count(FindingKind::NotOnRoster), true);
    count_item(out, "missing", "未登録", t.count(FindingKind::Missing), true);
    count_item(out, "name-differs", "名前が違う", t.count(FindingKind::NameDiffers), true);
    count_item(out, "leading-zero", "先頭の0", t.count(FindingKind::LeadingZero), true);
    count_item(out, "repeated", "重複登録", t.count(FindingKind::Repeated), true);
    out << "</ul>\n";
    if (t.backup != BackupKind::None) {
        out << "<p class=\"muted\">バックアップ <time>" << html_escaped(t.backup_time) << "</time>";
        if (t.age_hours) {
            char hours[64];
            std::snprintf(hours, sizeof hours, "%.1f", *t.age_hours);
            out << "（" << hours << " 時間前）";
        }
        out << (t.backup == BackupKind::PlainExport ? "・書き出しフォルダ " : "・フォルダ ")
            << isolated(utf8_text(t.backup_folder.filename())) << "</p>\n";
    }
    for (const Finding& f : t.findings) {
        if (f.kind == FindingKind::NoBackup)
            out << "<p class=\"note bad\" data-kind=\"no-backup\">記録なし: 使えるバックアップがありません（"
                << isolated(f.detail) << "）</p>\n";
        else if (f.kind == FindingKind::Damaged)
            out << "<p class=\"note bad\" data-kind=\"damaged\">バックアップ損傷: 照合していません（"
                << isolated(f.detail) << "）</p>\n";
        else if (f.kind == FindingKind::StaleBackup)
            out << "<p class=\"note\" data-kind=\"stale\">古いバックアップ: " << isolated(f.detail)
                << "</p>\n";
    }
    if (t.names_from_pictures)
        out << "<p class=\"note\">このバックアップには名前の記録がないため、名前は写真のファイル名から"
               "読んでいます。ファイル名に使えない文字は失われている場合があります。</p>\n";
    if (t.findings.empty()) out << "<p class=\"matched\">名簿と一致しています</p>\n";
    for (const Section& section : sections) finding_section(out, t, section, roster_faces);
    out << "</section>\n";
}

}  // namespace

void write_review_page(const Review& review, const RosterFaces& roster_faces,
                       const ReviewOptions& options, std::ostream& out) {
    out << history::page_start("端末と名簿の照合",
                               picture_column_style() + std::string(page_style));
    out << "<header>\n<h1>端末と名簿の照合</h1>\n<p class=\"muted\">名簿 "
        << isolated(utf8_text(review.roster_file.filename())) << "・端末 "
        << review.terminals.size() << " 台・照合 <time>";
    {
        std::tm local{};
        const std::time_t now = options.now;
#ifdef _WIN32
        localtime_s(&local, &now);
#else
        localtime_r(&now, &local);
#endif
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
        out << text;
    }
    out << "</time></p>\n";
    if (!review.skipped_rows.empty())
        out << "<p class=\"note\">照合しなかった名簿の行: " << review.skipped_rows.size()
            << " 行（userId がない、列の数が見出しと違う、または userId が前の行と同じ）</p>\n";
    out << "</header>\n";
    for (const TerminalReview& t : review.terminals) terminal_section(out, t, roster_faces);
    out << history::page_end();
}

}  // namespace brinmoor::review
