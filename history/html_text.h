#pragma once
// Text from a terminal (names, identifiers, the address) made safe inside the
// backup's HTML pages, and what every such page starts and ends with.

#include <string>
#include <string_view>

namespace brinmoor::history {

// The text as HTML character data or a quoted attribute value: & < > " ' as
// character references; each maximal ill-formed UTF-8 subpart and each
// control character but tab and line feed as U+FFFD, so nothing in it can end
// an element, an attribute or the page, or be read in another encoding.
std::string html_escaped(std::string_view text);

// The escaped text inside <bdi>, so that a right-to-left or other direction
// mark in it cannot reorder the text around it.
std::string isolated(std::string_view text);

// A path segment of a relative link (UTF-8): every byte but the unreserved
// ASCII ones percent-encoded.
std::string url_segment(std::string_view text);

// A dated run's folder name as the local time it stands for,
// "2026-12-16 03:00:00"; another name as it is (escaped).
std::string run_start_text(std::string_view run);

// A page's start up to <body>: UTF-8, a Content-Security-Policy that allows
// no script, no fetch and no image but data: URLs, the title (escaped) and the
// style sheet shared by the pages with `style` after it; ja as its language.
std::string page_start(std::string_view title, std::string_view style = {});

// Closes the body and the document.
std::string page_end();

}  // namespace brinmoor::history
