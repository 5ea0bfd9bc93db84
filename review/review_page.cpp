/*
 * Writes the review as one HTML page, straight to the stream and in reading order.
 * write_review_page puts out the head, the title and the note on skipped rows, then hands each
 * terminal to terminal_section, which writes its counts, its backup's notes and, through
 * finding_section, a table per kind that has findings. Names, labels and ids pass through isolated
 * before they are placed; the sentences of review_report that take a placed value are written as
 * they come, since escaping them again would show the tags as text.
 */
#include "review/review_page.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/files/utf8_path.h"
#include "core/text/local_time.h"
#include "history/html_text.h"
#include "history/page_face.h"
#include "history/page_limits.h"
#include "review/review_report.h"

namespace brinmoor::review {

namespace {

using history::html_escaped;
using history::isolated;

// The picture column as wide as the widest face, so that none covers the userId.
std::string picture_column_style() {
    return "th.pic { width: " + std::to_string(history::page_face_width) + "px; }";
}

// The fixed layout takes column widths from the heading row, so a long name wraps in its cell
// instead of widening the table. The personId column has no width of its own and gets what is
// left.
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
    return name.empty() ? "<span class=\"muted\">" + html_escaped(no_name_text()) + "</span>"
                        : isolated(name);
}

struct Section {
    FindingKind kind;
    const char* id;
    bool faces;
};

// The tables' order on the page. A kind not listed here gets no table; the three about the backup
// itself are written as notes by terminal_section.
constexpr Section sections[] = {
    {FindingKind::NotOnRoster, "not-on-roster", true},
    {FindingKind::Missing, "missing", true},
    {FindingKind::NameDiffers, "name-differs", false},
    {FindingKind::LeadingZero, "leading-zero", false},
    {FindingKind::UserIdNotation, "user-id-notation", false},
    {FindingKind::Repeated, "repeated", false},
};

void finding_section(std::ostream& out, const TerminalReview& terminal, const Section& section,
                     const RosterFaces& roster_faces) {
    // Counted before the rows, so that a kind without findings leaves no empty heading and the
    // rows cut off can be told below.
    const std::size_t total = terminal.count(section.kind);
    if (total == 0) return;
    out << "<section class=\"kind\" data-kind=\"" << section.id << "\">\n<h3>"
        << html_escaped(counted(section_title(section.kind), total))
        << "</h3>\n<table class=\"findings\">\n<thead><tr>";
    if (section.faces) out << "<th class=\"pic\">" << html_escaped(picture_heading()) << "</th>";
    const std::vector<std::string> columns = finding_columns();
    // Paired with finding_columns by position, four classes for its four columns. A fifth column
    // needs a class here, or the loop reads past the array.
    constexpr const char* column_classes[] = {" class=\"uid\"", " class=\"name\"",
                                              " class=\"name\"", ""};
    for (std::size_t c = 0; c < columns.size(); ++c)
        out << "<th" << column_classes[c] << ">" << html_escaped(columns[c]) << "</th>";
    out << "</tr></thead>\n<tbody>\n";
    // Counts rows of this kind only, so the limits on rows and on faces apply to each section
    // apart, not to the terminal's findings together.
    std::size_t shown = 0;
    for (const Finding& f : terminal.findings) {
        if (f.kind != section.kind) continue;
        if (shown == history::page_rows_per_section) break;
        out << "<tr class=\"finding\">";
        if (section.faces) {
            out << "<td class=\"pic\">";
            // For a missing person the face comes from the roster, looked up by row index;
            // otherwise from the finding itself. A row that is to have no face still gets a dash.
            if (history::page_row_has_face(shown))
                out << (f.kind == FindingKind::Missing && f.roster_index
                            ? roster_faces.face(*f.roster_index)
                            : history::page_face(f.face));
            else
                out << "<span class=\"muted\">—</span>";
            out << "</td>";
        }
        // For the two userId kinds, detail holds the roster's userId, placed beside the terminal's
        // so that both spellings can be compared.
        out << "<td class=\"uid id\">" << isolated(f.user_id);
        if (f.kind == FindingKind::LeadingZero || f.kind == FindingKind::UserIdNotation)
            out << " <span class=\"muted\">" << roster_user_id_note(f, isolated(f.detail))
                << "</span>";
        out << "</td><td class=\"name\">" << name_cell(f.roster_name) << "</td><td class=\"name\">"
            << name_cell(f.terminal_name) << "</td><td class=\"pid id muted\">"
            << isolated(f.person_id) << "</td></tr>\n";
        ++shown;
    }
    out << "</tbody>\n</table>\n";
    if (shown < total)
        out << "<p class=\"more\">" << html_escaped(more_rows_note(shown, total)) << "</p>\n";
    out << "</section>\n";
}

void count_item(std::ostream& out, const char* kind, const std::string& label, std::size_t n,
                bool bad) {
    // A count of 0 is never marked bad; registered and on-roster pass false and stay plain at any
    // number.
    out << "<li><span class=\"n" << (bad && n > 0 ? " bad" : "") << "\" data-count=\"" << kind
        << "\">" << n << "</span>" << html_escaped(label) << "</li>";
}

void terminal_section(std::ostream& out, const TerminalReview& t, const RosterFaces& roster_faces) {
    out << "<section class=\"terminal\">\n<h2>" << terminal_heading(isolated(t.terminal.label))
        << "</h2>\n";
    out << "<ul class=\"counts\">";
    count_item(out, "registered", registered_label(), t.registered, false);
    count_item(out, "on-roster", on_roster_label(), t.on_roster, false);
    // The first pair is spelled out because the list's type is deduced from it; the braced ones
    // after it convert.
    for (const auto& [kind, id] : {std::pair{FindingKind::NotOnRoster, "not-on-roster"},
                                   {FindingKind::Missing, "missing"},
                                   {FindingKind::NameDiffers, "name-differs"},
                                   {FindingKind::LeadingZero, "leading-zero"},
                                   {FindingKind::UserIdNotation, "user-id-notation"},
                                   {FindingKind::Repeated, "repeated"}})
        count_item(out, id, kind_text(kind), t.count(kind), true);
    out << "</ul>\n";
    if (t.backup != BackupKind::None)
        out << "<p class=\"muted\">"
            << backup_line(t, "<time>" + html_escaped(t.backup_time) + "</time>",
                           isolated(utf8_text(t.backup_folder.filename())))
            << "</p>\n";
    for (const Finding& f : t.findings) {
        // Each text runs across two attributes: it closes class, opens data-kind and leaves the
        // last quote to the write below, so a stale backup gets the class note and the data-kind
        // stale. Null means the finding belongs in a table.
        const char* note = f.kind == FindingKind::NoBackup      ? "note bad\" data-kind=\"no-backup"
                           : f.kind == FindingKind::Damaged     ? "note bad\" data-kind=\"damaged"
                           : f.kind == FindingKind::StaleBackup ? "note\" data-kind=\"stale"
                                                                : nullptr;
        if (note)
            out << "<p class=\"" << note << "\">" << backup_note(f.kind, isolated(f.detail))
                << "</p>\n";
    }
    if (t.names_from_pictures)
        out << "<p class=\"note\">" << html_escaped(names_from_pictures_note()) << "</p>\n";
    // Any finding withholds this line, a stale backup's as well, not only those that have a table.
    if (t.findings.empty())
        out << "<p class=\"matched\">" << html_escaped(matched_text()) << "</p>\n";
    for (const Section& section : sections) finding_section(out, t, section, roster_faces);
    out << "</section>\n";
}

}  // namespace

void write_review_page(const Review& review, const RosterFaces& roster_faces,
                       const ReviewOptions& options, std::ostream& out) {
    std::string time;
    {
        // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 give 2000-01.
        const std::tm local = local_time(options.now);
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
        time = text;
    }
    out << history::page_start(page_title(), picture_column_style() + std::string(page_style));
    out << "<header>\n<h1>" << html_escaped(page_title()) << "</h1>\n<p class=\"muted\">"
        << page_subtitle(isolated(utf8_text(review.roster_file.filename())),
                         review.terminals.size(), "<time>" + time + "</time>")
        << "</p>\n";
    if (!review.skipped_rows.empty())
        out << "<p class=\"note\">" << html_escaped(skipped_rows_note(review.skipped_rows.size()))
            << "</p>\n";
    out << "</header>\n";
    for (const TerminalReview& t : review.terminals) terminal_section(out, t, roster_faces);
    out << history::page_end();
}

}  // namespace brinmoor::review
