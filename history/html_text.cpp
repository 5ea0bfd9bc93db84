/*
 * Escapes text for HTML and for link paths, and supplies the common start and end of the pages.
 * html_escaped is the base: isolated, run_start_text and the title in page_start go through it, so
 * their results are finished HTML and must not be escaped a second time. url_segment stands apart,
 * since a path needs percent-encoding instead.
 */
#include "history/html_text.h"

#include "core/text/utf8_sequence.h"
#include "history/run_history.h"

namespace brinmoor::history {

namespace {

// U+FFFD, the replacement character, as its three UTF-8 bytes.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Screen and print: one column of sections, tables one person a row; on A4
// a row (its thumbnails whole) never splits across pages. A face's frame is
// drawn inside it, so that a face is exactly as wide as its thumbnail.
constexpr std::string_view shared_style = R"(
:root { color-scheme: light; }
body { font-family: "Noto Sans CJK JP", "Yu Gothic UI", "Meiryo", sans-serif; margin: 24px;
  color: #1b1f24; background: #fff; line-height: 1.5; }
h1 { font-size: 20px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 28px 0 8px; border-bottom: 2px solid #d0d7de; padding-bottom: 4px; }
.muted { color: #57606a; }
.counts { display: flex; flex-wrap: wrap; gap: 12px; margin: 8px 0 16px; padding: 0; list-style: none; }
.counts li { border: 1px solid #d0d7de; border-radius: 6px; padding: 6px 14px; min-width: 96px; }
.counts .n { display: block; font-size: 28px; font-weight: 700; line-height: 1.2; }
table { border-collapse: collapse; width: 100%; max-width: 1000px; }
th, td { text-align: left; padding: 6px 12px 6px 0; vertical-align: middle; border-bottom: 1px solid #eaeef2; }
th { font-size: 13px; color: #57606a; font-weight: 600; }
td.num, th.num { text-align: right; }
.noimg { display: inline-flex; align-items: center; justify-content: center; width: 120px;
  height: 160px; background: #f6f8fa; border: 1px dashed #8c959f; color: #57606a; font-size: 12px;
  text-align: center; }
img.face { display: block; outline: 1px solid #d0d7de; outline-offset: -1px; background: #f6f8fa; }
.arrow { font-size: 22px; color: #57606a; padding: 0 8px; }
.id { font-family: ui-monospace, "Noto Sans Mono CJK JP", monospace; font-size: 13px; }
@page { size: A4; margin: 12mm; }
@media print {
  body { margin: 0; font-size: 11pt; }
  h2 { break-after: avoid; }
  tr, img.face, .noimg { break-inside: avoid; page-break-inside: avoid; }
  thead { display: table-header-group; }
  a { color: inherit; text-decoration: none; }
}
)";

// Call it only for a complete sequence, as html_escaped does by testing that first; otherwise the
// second byte might lie past the end of the text. The bytes C2 85 (U+0085) count as a control
// character, while C2 A0, the no-break space, does not.
bool control(std::string_view text, std::size_t i, std::size_t length) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (length == 1) return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
    // C1 controls, U+0080..U+009F.
    return length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
}

}  // namespace

std::string html_escaped(std::string_view text) {
    std::string out;
    // Leaves an eighth more room for character references; it is a hint, and the string still
    // grows when the text needs more.
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        bool complete = false;
        const std::size_t length = utf8_sequence_at(text, i, complete);
        // An incomplete sequence is replaced as a whole, so one mark stands for all the bytes that
        // i then skips.
        if (!complete || control(text, i, length)) {
            out += replacement;
        } else if (length > 1) {
            // A complete multi-byte character holds no ASCII byte, so it can be copied without
            // looking for markup in it.
            out.append(text, i, length);
        } else {
            switch (text[i]) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                case '\'':
                    out += "&#39;";
                    break;
                default:
                    out += text[i];
            }
        }
        i += length;
    }
    return out;
}

std::string isolated(std::string_view text) { return "<bdi>" + html_escaped(text) + "</bdi>"; }

std::string url_segment(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // The ranges are spelled out because isalnum depends on the locale and could let other
        // bytes through.
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += ch;
        } else {
            // The high four bits come first, then the low four: a blank, 0x20, becomes "%20", and
            // a slash becomes "%2F" and so cannot split the segment.
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string run_start_text(std::string_view run) {
    const auto label = run_start_label(run);
    return label ? *label : html_escaped(run);
}

std::string page_start(std::string_view title, std::string_view style) {
    // The pages carry their styles inline, which is why the policy has to allow 'unsafe-inline'
    // for style-src; without it they would appear unstyled.
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src "
        "data:; style-src 'unsafe-inline'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"referrer\" content=\"no-referrer\">\n<title>";
    out += html_escaped(title);
    out += "</title>\n<style>";
    out += shared_style;
    // Comes after the shared rules so that a page's own rule wins at equal specificity. Unlike the
    // title it is inserted unescaped, so pass fixed CSS and no text from outside.
    out += style;
    out += "</style>\n</head>\n<body>\n";
    return out;
}

std::string page_end() { return "</body>\n</html>\n"; }

}  // namespace brinmoor::history
