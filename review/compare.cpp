/*
 * Turns the roster table into comparable rows, then sets those rows against one terminal's backup
 * to get that terminal's findings. roster_view runs first and its result can serve for several
 * terminals; compare_terminal takes it with one backup and uses belongs_on to leave out rows meant
 * for other terminals. Matching goes from strict to loose: exact userIds, then userIds as meant,
 * then exponent forms, then leading zeros. A registration taken by one step is marked in
 * `claimed`, so later steps pass it over, and what stays unclaimed is reported as not on the
 * roster.
 */
#include "review/compare.h"

#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "core/export/face_image.h"
#include "review/name_fold.h"
#include "review/review_report.h"

namespace brinmoor::review {

namespace {

// The result is a view into the caller's text, so it lives no longer than that text. Text of
// blanks alone gives an empty view.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Splits at semicolons and copies the words out, so the result does not depend on the cell. Empty
// pieces are dropped: "a; ;b" gives "a" and "b", and a cell of only ";" gives no words, which
// belongs_on takes as every terminal.
std::vector<std::string> terminal_words(std::string_view cell) {
    std::vector<std::string> words;
    while (true) {
        const std::size_t semicolon = cell.find(';');
        const std::string_view word = trimmed(cell.substr(0, semicolon));
        if (!word.empty()) words.emplace_back(word);
        if (semicolon == std::string_view::npos) break;
        cell.remove_prefix(semicolon + 1);
    }
    return words;
}

// Needs a registration that has a name, since reg.name is dereferenced unchecked; compare_terminal
// tests that before it calls. The tests go from cheap to costly: equal bytes, then equal folded
// forms, then the file-name forms.
bool same_name(const RosterEntry& row, const history::PersonView& reg, bool from_pictures) {
    if (*reg.name == row.name || folded_name(*reg.name) == row.folded) return true;
    // A name read from a picture's file name lost what a file name cannot hold.
    return from_pictures &&
           face_file_name(row.user_id, row.name) == face_file_name(reg.user_id, *reg.name);
}

// The userIds are the same number but for the leading zeros of one of them.
bool zeros_apart(std::string_view a, std::string_view b) {
    // One side has to be the plain number itself: "1001" and "001001" match, but "051" and "0051"
    // do not, as neither is the form without zeros. Equal userIds give false too, because
    // without_leading_zeros is empty for a userId that has none, save for "0" itself.
    return (plain_number(a) && without_leading_zeros(b) == a) ||
           (plain_number(b) && without_leading_zeros(a) == b);
}

// The lookup key under which userIds that differ in leading zeros meet: "051" and "51" both give
// "51", while "A1" stays "A1". It is wider than zeros_apart, so a hit still has to pass that test.
std::string plain_key(std::string_view user_id) {
    std::string stripped = without_leading_zeros(user_id);
    return stripped.empty() ? std::string(user_id) : stripped;
}

Finding backup_finding(FindingKind kind, std::string detail) {
    Finding f;
    f.kind = kind;
    f.detail = std::move(detail);
    return f;
}

}  // namespace

RosterView roster_view(const roster::Roster& roster,
                       const std::optional<std::string>& terminal_column) {
    const roster::RosterTable& table = roster.table;
    std::ptrdiff_t scope_column = -1;
    if (terminal_column) {
        scope_column = roster::column_index(table, *terminal_column);
        // Left at -1, an unknown column would give the rows no terminal words, and so put them all
        // on every terminal.
        if (scope_column < 0) throw roster::RosterError(unknown_terminal_column(*terminal_column));
    }
    // Without it every registration would pass for a leaver.
    const std::ptrdiff_t user_column = roster::column_index(table, "userId");
    if (user_column < 0) throw roster::RosterError(no_user_id_column(roster.file));
    const std::ptrdiff_t name_column = roster::column_index(table, "name");
    RosterView view;
    // The keys are views into the roster's own cells, which outlive this map.
    std::unordered_map<std::string_view, bool> seen;
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const roster::RosterRow& row = table.rows[i];
        // The order of the tests matters. The cell count comes first because the userId cell is
        // then read by its index, and emplace comes last so that a row skipped for another reason
        // does not use up its userId for a later good row.
        if (row.cells.size() != table.header.size() ||
            row.cells[static_cast<std::size_t>(user_column)].empty() ||
            !seen.emplace(row.cells[static_cast<std::size_t>(user_column)], true).second) {
            view.skipped_rows.push_back(row.number);
            continue;
        }
        RosterEntry entry;
        // The position in table.rows, not in view.entries; the two drift apart after the first
        // skipped row.
        entry.index = i;
        entry.user_id = row.cells[static_cast<std::size_t>(user_column)];
        // Without a name column the names stay empty, and compare_terminal then reports no name
        // differences.
        if (name_column >= 0) entry.name = row.cells[static_cast<std::size_t>(name_column)];
        entry.folded = folded_name(entry.name);
        if (scope_column >= 0)
            entry.terminals = terminal_words(row.cells[static_cast<std::size_t>(scope_column)]);
        view.entries.push_back(std::move(entry));
    }
    return view;
}

bool belongs_on(const RosterEntry& entry, const TerminalSpec& terminal) {
    if (entry.terminals.empty()) return true;
    for (const std::string& word : entry.terminals)
        for (const std::string& key : terminal.keys)
            if (word == key) return true;
    return false;
}

TerminalReview compare_terminal(const RosterView& roster, const TerminalSpec& terminal,
                                const history::TerminalBackup& backup,
                                std::optional<double> max_age_hours) {
    TerminalReview review;
    review.terminal = terminal;
    review.backup = backup.kind;
    review.backup_folder = backup.folder;
    review.backup_time = backup.time_label;
    review.age_hours = backup.age_hours;
    review.names_from_pictures = backup.names_from_pictures;
    review.registered = backup.persons.size();
    // Counted before the early returns below, so the number is there even when the backup cannot
    // be compared.
    for (const RosterEntry& row : roster.entries)
        if (belongs_on(row, terminal)) ++review.on_roster;

    if (backup.kind == BackupKind::None) {
        review.findings.push_back(
            backup_finding(FindingKind::NoBackup, backup.problem.value_or("")));
        return review;
    }
    // A damaged backup may hold anyone: it is not compared.
    if (backup.damaged) {
        review.findings.push_back(
            backup_finding(FindingKind::Damaged, backup.problem.value_or("")));
        return review;
    }
    // With a limit set, an unknown age counts as too old. Unlike the two cases above this one does
    // not return: a stale backup is still compared.
    if (max_age_hours && (!backup.age_hours || *backup.age_hours > *max_age_hours)) {
        char hours[64];
        if (backup.age_hours)
            std::snprintf(hours, sizeof hours, "%.1f 時間前", *backup.age_hours);
        else
            std::snprintf(hours, sizeof hours, "時刻がわかりません");
        review.findings.push_back(backup_finding(
            FindingKind::StaleBackup, std::string(hours) + "（上限 " +
                                          std::to_string(static_cast<long>(*max_age_hours)) +
                                          " 時間）"));
    }

    const std::vector<history::PersonView>& regs = backup.persons;
    // Each userId's first and last registration, and the next of the same userId.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    // The pair holds the first and the last index seen. For the userIds A, B, A, A the entry of A
    // ends as (0, 3), with next[0] = 2 and next[2] = 3, and 0, 2 and 3 marked as repeated. The
    // keys refer to text held by the backup.
    std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> first;
    first.reserve(regs.size());
    std::vector<std::size_t> next(regs.size(), none);
    std::vector<bool> repeated(regs.size(), false);
    for (std::size_t i = 0; i < regs.size(); ++i) {
        const auto [at, inserted] = first.try_emplace(regs[i].user_id, i, i);
        if (inserted) continue;
        // The old last registration has to be linked to this one before the pair's second value is
        // overwritten, or the chain would be lost.
        next[at->second.second] = i;
        repeated[at->second.first] = repeated[i] = true;
        at->second.second = i;
    }
    // True once a roster row has accounted for the registration.
    std::vector<bool> claimed(regs.size(), false);
    const auto registration_finding = [&](FindingKind kind, const history::PersonView& r) {
        Finding f;
        f.kind = kind;
        f.user_id = r.user_id;
        f.terminal_name = r.name.value_or(std::string_view());
        f.person_id = r.person_id;
        f.face = history::face_path(backup, r);
        return f;
    };

    // Exact userIds first, so that a leading-zero match never takes a
    // registration that a row of its own userId has.
    std::vector<const RosterEntry*> unmatched;
    // Like missing, zero_match and notation below, indexed by position in roster.entries; `none`
    // where the exact userId was not found.
    std::vector<std::size_t> matched(roster.entries.size(), none);
    for (std::size_t at = 0; at < roster.entries.size(); ++at) {
        const RosterEntry& row = roster.entries[at];
        if (!belongs_on(row, terminal)) continue;
        const auto found = first.find(row.user_id);
        if (found == first.end()) {
            unmatched.push_back(&row);
            continue;
        }
        matched[at] = found->second.first;
        // The whole chain is claimed, so the further registrations of a listed person come out as
        // repeated but not as absent from the roster.
        for (std::size_t i = found->second.first; i != none; i = next[i]) claimed[i] = true;
    }
    std::vector<bool> missing(roster.entries.size(), false);
    std::vector<std::optional<std::size_t>> zero_match(roster.entries.size());
    // userId の表記: the registration its userId meant, or none for an
    // exponent form that tells no one registration.
    std::vector<std::optional<std::optional<std::size_t>>> notation(roster.entries.size());
    if (!unmatched.empty()) {
        // Each registration's userId as meant, once, for the lookups below.
        std::vector<std::string> plains(regs.size());
        // The index lists are filled in rising order, so a lookup takes the earliest registration
        // in the terminal's list. Registrations with an exact match are left out, and their entry
        // in plains stays empty.
        std::unordered_map<std::string, std::vector<std::size_t>> by_number, by_plain;
        for (std::size_t i = 0; i < regs.size(); ++i)
            if (!claimed[i]) {
                plains[i] = plain_user_id(regs[i].user_id);
                by_number[plain_key(regs[i].user_id)].push_back(i);
                by_plain[plains[i]].push_back(i);
            }
        // `claimed` is tested again here because rows handled earlier in the loop below may have
        // taken a registration after the maps were built.
        const auto first_unclaimed = [&](const auto& map, const std::string& key,
                                         const auto& fits) -> std::optional<std::size_t> {
            const auto found = map.find(key);
            if (found != map.end())
                for (const std::size_t i : found->second)
                    if (!claimed[i] && fits(i)) return i;
            return std::nullopt;
        };
        for (const RosterEntry* row : unmatched) {
            // The pointer leads into roster.entries, so the difference is the row's position
            // there.
            const std::size_t at = static_cast<std::size_t>(row - roster.entries.data());
            // No registration has this row's exact userId, so a match here means the spellings
            // differ: a roster "０５１" finds a registered "051".
            const std::string plain = plain_user_id(row->user_id);
            if (auto i = first_unclaimed(by_plain, plain, [](std::size_t) { return true; })) {
                claimed[*i] = true;
                notation[at] = i;
                continue;
            }
            // For example, "1.23457E+11" can stand for 123456789012, but also for other numbers
            // that round to the same digits.
            if (const auto form = exponent_form(plain)) {
                // Taken only where exactly one registration is so shown.
                std::optional<std::size_t> shown;
                std::size_t count = 0;
                for (std::size_t i = 0; i < regs.size(); ++i)
                    if (!claimed[i] && shown_as(plains[i], *form)) {
                        shown = i;
                        ++count;
                    }
                // With none or several candidates the row is tied to nobody, since a guess could
                // name the wrong person.
                if (count != 1) shown.reset();
                if (shown) claimed[*shown] = true;
                // Set even when `shown` is empty: the outer optional then says that this is a
                // notation case and the inner one that no registration was told. The row is
                // therefore not marked missing and does not reach an import file.
                notation[at] = shown;
                continue;
            }
            // This step uses the userId as written, not its plain form. A roster "1001" and a
            // registered "001001" share the key "1001" and pass zeros_apart.
            zero_match[at] = first_unclaimed(
                by_number, plain_key(row->user_id),
                [&](std::size_t i) { return zeros_apart(row->user_id, regs[i].user_id); });
            if (zero_match[at])
                claimed[*zero_match[at]] = true;
            else
                missing[at] = true;
        }
    }

    // A finding of the row: its roster name and index, and where the
    // userIds differ, the roster's.
    const auto row_finding = [&](Finding f, const RosterEntry& row, bool roster_user_id) {
        f.roster_name = row.name;
        f.roster_index = row.index;
        if (roster_user_id) f.detail = row.user_id;
        review.findings.push_back(std::move(f));
    };
    // Matching is finished by now, so the findings can come out in roster order although the exact
    // matches were made in an earlier pass.
    for (std::size_t at = 0; at < roster.entries.size(); ++at) {
        const RosterEntry& row = roster.entries[at];
        // Needed here as well: a row for another terminal has no entry in `matched`, and the last
        // branch would index regs with `none`.
        if (!belongs_on(row, terminal)) continue;
        if (missing[at]) {
            Finding f;
            f.kind = FindingKind::Missing;
            f.user_id = row.user_id;
            row_finding(std::move(f), row, false);
        } else if (notation[at]) {
            Finding f;
            f.kind = FindingKind::UserIdNotation;
            // If no registration was told, user_id stays empty and only the detail carries the
            // roster's userId.
            if (*notation[at])
                f = registration_finding(FindingKind::UserIdNotation, regs[**notation[at]]);
            row_finding(std::move(f), row, true);
        } else if (zero_match[at]) {
            row_finding(registration_finding(FindingKind::LeadingZero, regs[*zero_match[at]]), row,
                        true);
        } else {
            // The first registration of the userId stands for the person; a
            // repeated one is listed on its own below.
            const history::PersonView& reg = regs[matched[at]];
            // An empty name on the roster or none in the backup is no difference, only a lack of
            // anything to compare.
            if (reg.name && !row.name.empty() && !same_name(row, reg, backup.names_from_pictures))
                row_finding(registration_finding(FindingKind::NameDiffers, reg), row, false);
        }
    }
    // Rows for other terminals claimed nothing, so a person whom the roster lists only elsewhere
    // shows up here as not on the roster. One registration can give both findings: a userId
    // registered twice and not on the roster gives four.
    for (std::size_t i = 0; i < regs.size(); ++i) {
        if (!claimed[i])
            review.findings.push_back(registration_finding(FindingKind::NotOnRoster, regs[i]));
        if (repeated[i])
            review.findings.push_back(registration_finding(FindingKind::Repeated, regs[i]));
    }
    return review;
}

}  // namespace brinmoor::review
