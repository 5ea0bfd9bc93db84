/*
 * Turns the command line into an Options value in one pass over the arguments, then checks which
 * options may stand together. The pass records each option name it meets in a set, which refuses
 * repeats and later tells an option that was given from one left at its default. The checks across
 * options run only after the pass, so the order of the arguments does not matter to them. Every
 * refusal is a UsageError thrown before Options is returned, so a caller never sees a half-read
 * command line. The help text is kept here too and has to be changed along with the parser.
 */
#include "cli/options.h"

#include <charconv>
#include <set>
#include <string_view>

namespace brinmoor::cli {

namespace {

// Reads a whole number from 1 up to the largest unsigned. from_chars skips no spaces and takes no
// sign, so " 8", "+8" and "-8" all fail.
unsigned count_value(const std::string& name, const std::string& text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    // "8x" parses as 8 but stops at the x, short of the end, and is refused; a number too large
    // for unsigned sets ec. Zero parses well and needs its own test.
    if (text.empty() || ec != std::errc() || stop != end || value == 0)
        throw UsageError(name + " には 1 以上の整数を指定してください: \"" + text + "\"");
    return value;
}

}  // namespace

Options parse_arguments(const std::vector<std::string>& args) {
    Options options;
    // Needed beside options because a default hides whether an option was given: --jobs 4 leaves
    // the same value as no --jobs at all.
    std::set<std::string> seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Addresses may stand before, between or after the options. There is no "--" marker: it is
        // refused as an unknown option.
        if (!arg.starts_with("-")) {
            options.addresses.push_back(arg);
            continue;
        }
        // Only the first "=" splits, so --dir=a=b gives the value "a=b". Without one, equals is
        // npos and the name is the whole argument.
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (name == "--help" || name == "-h" || name == "--version") {
            if (equals != std::string::npos)
                throw UsageError(name + " は値をとりません: \"" + arg + "\"");
            (name == "--version" ? options.version : options.help) = true;
            // Returns past the checks below, so --keep 3 --help shows the help although --dated is
            // absent. An unknown option ahead of --help is still refused.
            return options;
        }
        // A name added here also needs its own branch further down, as the last else there stores
        // the path as output.
        const bool takes_value = name == "--dir" || name == "--from" || name == "--jobs" ||
                                 name == "--keep" || name == "--max-age" || name == "--roster" ||
                                 name == "--output" || name == "--picture-column" ||
                                 name == "--max-side" || name == "--max-kb" ||
                                 name == "--review" || name == "--terminal-column";
        // Tested before the value is looked for, so an unknown option is reported as unknown and
        // not as lacking a value.
        if (!takes_value && name != "--dated" && name != "--verify" && name != "--fresh" &&
            name != "--repair")
            throw UsageError("不明なオプションです: \"" + arg + "\"");
        if (!seen.insert(name).second) throw UsageError(name + " が二度指定されています");
        // The chain below ends in verify without testing for it, so a new flag must be given its
        // own case there.
        if (!takes_value) {
            if (equals != std::string::npos)
                throw UsageError(name + " は値をとりません: \"" + arg + "\"");
            (name == "--dated"    ? options.dated
             : name == "--fresh"  ? options.fresh
             : name == "--repair" ? options.repair
                                  : options.verify) = true;
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else {
            // The next argument is taken whatever it looks like, even with a leading "-".
            // Advancing i keeps the loop from reading it again as an address.
            if (i + 1 == args.size()) throw UsageError(name + " の後に値がありません");
            value = args[++i];
        }
        if (name == "--jobs") {
            options.jobs = count_value(name, value);
        } else if (name == "--keep") {
            options.keep = count_value(name, value);
        } else if (name == "--max-age") {
            options.max_age_hours = count_value(name, value);
        } else if (name == "--max-side") {
            options.max_side = count_value(name, value);
        } else if (name == "--max-kb") {
            options.max_kb = count_value(name, value);
        } else if (name == "--picture-column" || name == "--terminal-column") {
            if (value.empty()) throw UsageError(name + " の値が空です");
            (name == "--picture-column" ? options.picture_column : options.terminal_column) = value;
        } else {
            if (value.empty()) throw UsageError(name + " の値が空です");
            // The arguments arrive as UTF-8. A path built from plain char would be read in the
            // ANSI code page on Windows and garble a name such as 名簿.csv; char8_t fixes the
            // encoding.
            const std::filesystem::path path(std::u8string(value.begin(), value.end()));
            if (name == "--dir")
                options.dir = path;
            else if (name == "--from")
                options.from = path;
            else if (name == "--roster")
                options.roster = path;
            else if (name == "--review")
                options.review = path;
            else
                options.output = path;
        }
    }
    // Tests whether --keep was given, not its number; count_value has already refused zero.
    if (options.keep && !options.dated)
        throw UsageError("--keep は --dated と一緒に指定してください");
    if (options.fresh && !options.dated)
        throw UsageError("--fresh は --dated と一緒に指定してください");
    if (options.max_age_hours && !options.verify && !options.review)
        throw UsageError("--max-age は --verify か --review と一緒に指定してください");
    if (options.terminal_column && !options.review)
        throw UsageError("--terminal-column は --review と一緒に指定してください");
    // Tested first, so --review together with --roster is reported here. Addresses, --dir, --from
    // and --output stay allowed, as do the picture options.
    if (options.review) {
        for (const char* other : {"--jobs", "--dated", "--keep", "--fresh", "--verify", "--repair",
                                  "--roster"})
            if (seen.contains(other))
                throw UsageError(std::string("--review は ") + other + " と一緒には指定できません");
    } else if (options.roster) {
        // Looked up in seen because --dir and --jobs have defaults, which options alone cannot
        // tell from a given value.
        for (const char* other : {"--dir", "--from", "--jobs", "--dated", "--keep", "--fresh",
                                  "--verify", "--repair", "--max-age"})
            if (seen.contains(other))
                throw UsageError(std::string("--roster は ") + other + " と一緒には指定できません");
        if (!options.addresses.empty())
            throw UsageError("--roster では端末のアドレスは指定できません: \"" +
                             options.addresses.front() + "\"");
        if (!options.output) throw UsageError("--roster には --output で書き出し先を指定してください");
    } else {
        // Reached with neither --review nor --roster, the two modes that use these options.
        for (const char* roster_only : {"--output", "--picture-column", "--max-side", "--max-kb"})
            if (seen.contains(roster_only))
                throw UsageError(std::string(roster_only) +
                                 " は --roster か --review と一緒に指定してください");
    }
    // --keep and --fresh need no entry: without --dated they were refused above, and with it
    // --dated is refused here.
    if (options.verify)
        for (const char* export_only : {"--dated", "--jobs"})
            if (seen.contains(export_only))
                throw UsageError(std::string("--verify は ") + export_only +
                                 " と一緒には指定できません");
    // --max-age is not listed because it passes the check above only with --verify or --review,
    // and both exclude --repair.
    if (options.repair)
        for (const char* other : {"--dated", "--jobs", "--verify"})
            if (seen.contains(other))
                throw UsageError(std::string("--repair は ") + other + " と一緒には指定できません");
    return options;
}

// The raw string is printed as it stands, its final line break included. Its text must not contain
// a closing parenthesis directly followed by a double quote, which would end it. The defaults of
// --jobs and --dir are written out by hand and must follow Options.
std::string usage_text() {
    return R"(使い方: brinmoor-export [--dir DIR] [--from FILE] [--jobs N] [--dated [--keep N] [--fresh]] ADDRESS...
        brinmoor-export --verify [--dir DIR] [--from FILE] [--max-age HOURS] [ADDRESS...]
        brinmoor-export --repair [--dir DIR] [--from FILE] [ADDRESS...]
        brinmoor-export --roster ROSTER.csv --output FILE.csv [--picture-column NAME]
                        [--max-side PX] [--max-kb KB]
        brinmoor-export --review ROSTER.csv [--dir DIR] [--from FILE] [--output FOLDER]
                        [--terminal-column NAME] [--max-age HOURS] [ADDRESS...]

Brinmoor 端末の登録情報（out.csv と faces/ の顔写真）を端末ごとのフォルダ
DIR/<アドレス>/ に書き出します。コロンなどフォルダ名に使えない文字は "_" になります
（192.168.1.100:8080 → 192.168.1.100_8080）。

  --dir DIR    書き出し先（既定: 現在のフォルダ。なければ作ります）
  --from FILE  アドレスを 1 行に 1 つずつ読むファイル（空行と # で始まる行は飛ばします）。
               [本社] のような行は拠点の名前で、次の [..] までのアドレスがその拠点の端末です
  --jobs N     同時に書き出す端末の数（既定: 4）
  --dated      端末のフォルダの下に開始時刻のフォルダ（2026-12-16_030000）を作って書き出します。
               前回の完了した書き出しと同じ写真はそのファイルへのハードリンクにし、
               変更点を changes-since-<前回>.csv に書きます
  --keep N     --dated で、完了した書き出しを端末ごとに新しい N 回分だけ残し、古いものを消します
  --fresh      --dated で、前回の写真をリンクする前にすべて読み直して照合します（既定では毎回
               7 分の 1 ずつ）。損傷していた写真はリンクせず、端末から新しく保存します
  --verify     端末には何も送らず、DIR の下の端末（または指定したアドレスの端末）の完了した
               --dated の書き出しを SHA256SUMS と照合します。ハードリンクで共有されたファイルは
               1 度だけ読みます。何も変更・修復・削除しません
  --repair     端末には何も送らず、完了した --dated の書き出しのうち SHA256SUMS と合わない
               （欠落・変更された）ファイルを、同じ端末のほかの完了した回にある同じ内容の
               ファイル（読んで照合したもの）へのハードリンク（できなければコピー）で
               置き換えます。SHA256SUMS と run-complete.json は変えません。実行中の書き出しの
               ある端末と未完了の回には触れません
  --max-age HOURS
               --verify で、最新の完了した書き出しが HOURS 時間より古い端末、または完了した
               書き出しのない端末があれば、その名前を表示して終了ステータスを 1 にします。
               --review では、それより古いバックアップを「古いバックアップ」とします
  --roster ROSTER.csv
               端末には何も送らず、名簿（CSV、UTF-8 または Excel の CP932）と顔写真から
               一括登録用のファイルを作ります。写真は列 picture か 写真 のファイル名、
               なければ名簿の隣の faces/<userId>_<name>.jpg（書き出したフォルダのまま）
  --output FILE.csv
               --roster の書き出し先（名簿の列と、写真の Base64 の列 picture_base64）
  --review ROSTER.csv
               端末には何も送らず、DIR の下の端末（または指定したアドレスの端末）の最新の
               完了したバックアップを名簿と照合します。--output FOLDER（既定: 現在のフォルダの
               review-<日時>）に review.csv、review.html と、未登録の人がいる端末ごとに
               import-<端末のフォルダ>.csv（--roster と同じ形式）を書き出します
  --terminal-column NAME
               --review で、行ごとの端末（アドレス、フォルダ名、拠点名を ; で区切る。空なら
               すべての端末）を書いた名簿の列の見出し
  --picture-column NAME
               --roster で、写真のファイル名の列の見出し
  --max-side PX
               --roster で、写真の長い辺の上限（既定: 1280）。大きい写真は縮小します
  --max-kb KB  --roster で、写真のファイルの大きさの上限（既定: 500）
  --help       この説明を表示します
  --version    版を表示します

終了ステータス: 0 すべて完了、1 失敗・中止・その他のステータスがあった、
2 使い方の誤り（何も送信しません）、130 Ctrl+C などで中止した。
--verify では: 0 損傷なし、1 損傷がある（--max-age では古い端末もある）、2 使い方の誤り。
--repair では: 0 修復後にすべての回が正常、1 修復できないファイルや触れなかった端末がある、
2 使い方の誤り。
--roster では: 0 すべての行に写真がある、1 問題のある行があった（ファイルは書き出します）、
2 使い方の誤り・名簿を読めない・書き出せない（何も書き出しません）、130 中止した。
--review では: 0 すべての端末が名簿と一致した、1 一致しないものがあった、2 使い方の誤り・
名簿やバックアップのフォルダを読めない（何も書き出しません）、130 中止した。

例:
  brinmoor-export --dir D:\backup 192.168.1.100:8080 192.168.1.101:8080
  brinmoor-export --dir /srv/backup --from terminals.txt --jobs 8 --dated --keep 30
  brinmoor-export --verify --dir /srv/backup --max-age 36
  brinmoor-export --repair --dir /srv/backup
  brinmoor-export --roster D:\人事\名簿.csv --output D:\人事\名簿_import.csv --max-side 1024
  brinmoor-export --review D:\人事\名簿.csv --dir D:\backup --max-age 36 --output D:\照合
)";
}

}  // namespace brinmoor::cli
