/*
 * Tests the JSON reader, its string scanner and the two writers against tables of inputs with
 * exact expected results. Accepted text goes through parse and is compared as a Value, while
 * refused text must throw a ParseError. Values also go out through write, which gives ASCII only,
 * and write_utf8, which keeps other characters as they are, and are parsed back, so reader and
 * writer check each other. The tests share no mutable state and can run in any order, but the
 * conformance test needs its directory of sample files at run time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/export/registry_api.h"
#include "core/json/json.h"
#include "core/json/json_scan.h"

namespace brinmoor::json {
// Failures show values as JSON text rather than as bytes.
void PrintTo(const Value& v, std::ostream* os) {
    // GoogleTest finds this function by argument-dependent lookup, so it has to stay in the
    // namespace of Value. The writer throws on strings that are not UTF-8 and on malformed number
    // text, and an exception leaving this function would hide the comparison being reported.
    try {
        *os << write_utf8(v);
    } catch (const std::invalid_argument& e) {
        *os << "(unwritable: " << e.what() << ")";
    }
}
}  // namespace brinmoor::json

namespace {

using namespace brinmoor::json;

// The three constants are told apart by form alone, so their text stays empty.
Number nan_number() { return Number{Number::Form::NaN, {}}; }
Number infinity() { return Number{Number::Form::Infinity, {}}; }
Number negative_infinity() { return Number{Number::Form::NegativeInfinity, {}}; }

// Builds the ending that the expected ParseError messages share. Line and column count from 1 and
// the offset from 0. The column counts characters and the offset counts bytes, so after one
// three-byte character the two drift apart: in the case with a Japanese member name, the stray x
// is at column 9 but offset 10.
std::string where(std::size_t line, std::size_t column, std::size_t offset) {
    return " at line " + std::to_string(line) + ", column " + std::to_string(column) + " (offset " +
           std::to_string(offset) + ")";
}

// Binary mode keeps line endings and invalid bytes as they are on disk, which matters for samples
// whose point is their exact bytes.
std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---------------------------------------------------------------- reader

TEST(JsonReader, AcceptsValuesWithTheirExactContent) {
    struct Case {
        std::string text;
        Value expected;
    };
    // A high surrogate escape followed directly by a low one joins into one character: D83D and
    // DE00 give 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, four bytes in UTF-8. In the reverse
    // order they stay two separate three-byte forms. With D800 D800 DC00 the first stands alone
    // and the last two join to U+10000. Some expected literals are split before an A because a C++
    // hex escape would otherwise take the A as a further digit.
    const Case cases[] = {
        {"0", integer(0)},
        {" \t\r\n true \n", true},
        {"false", false},
        {"null", Null{}},
        {"\"\"", ""},
        {"[]", Array{}},
        {"{ }", Object{}},
        {"NaN", nan_number()},
        {"[Infinity,-Infinity, NaN]", Array{infinity(), negative_infinity(), nan_number()}},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u00e9\u65E5\u0041")", "\u00e9\u65e5A"},
        {R"("\u0000")", std::string("\0", 1)},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
        // Unpaired surrogates keep their three-byte form.
        {R"("\uD800")", "\xED\xA0\x80"},
        {R"("\uDFFF")", "\xED\xBF\xBF"},
        {R"("\uDC00\uD800")", "\xED\xB0\x80\xED\xA0\x80"},
        {R"("\uD800\u0041")", "\xED\xA0\x80"
                              "A"},
        {R"("\uD800\n")", "\xED\xA0\x80\n"},
        {R"("\uD800\uD800\uDC00")", "\xED\xA0\x80\xF0\x90\x80\x80"},
        {"\"\xE5\xB1\xB1\xE7\x94\xB0 \xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD \xEF\xBF\xBF\"",
         "\xE5\xB1\xB1\xE7\x94\xB0 \xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD \xEF\xBF\xBF"},
        {"\"\x7F/\"", "\x7F/"},
        {R"({"b": 1, "a": [1, {"c": null}], "": "d"})",
         Object{{"b", integer(1)}, {"a", Array{integer(1), Object{{"c", Null{}}}}}, {"", "d"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse(c.text), c.expected);
    }
}

TEST(JsonReader, KeepsNumberTextAndForm) {
    struct Case {
        std::string text;
        Number::Form form;
    };
    // A fraction or an exponent makes a number Decimal, even when its value is whole, as in 1E6.
    // Several entries would overflow, underflow or lose digits if converted: -9223372036854775809
    // is one below the smallest 64-bit integer, and 1E-999 would become zero as a double.
    // Comparing the text shows that no such conversion takes place.
    const Case cases[] = {
        {"0", Number::Form::Integer},
        {"-0", Number::Form::Integer},
        {"1234567890", Number::Form::Integer},
        {"100000000000000000000", Number::Form::Integer},
        {"-237462374673276894279832749832423479823246327846", Number::Form::Integer},
        {"-9223372036854775809", Number::Form::Integer},
        {"1.0", Number::Form::Decimal},
        {"-0.0", Number::Form::Decimal},
        {"1.000000000000000005", Number::Form::Decimal},
        {"1E6", Number::Form::Decimal},
        {"1e+5", Number::Form::Decimal},
        {"1E-999", Number::Form::Decimal},
        {"123123e100000", Number::Form::Decimal},
        {"0.4e00669999999999999999999999999999999999999999999999999999999999999999999", Number::Form::Decimal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The same number is read at the end of the text, before a closing bracket and before a
        // space, because the reader finds the end of a number by what follows it. The stored text
        // must not take in any of those neighbours.
        for (const std::string& text : {c.text, "[" + c.text + "]", " " + c.text + " "}) {
            Value v = parse(text);
            // The reference points into v, so v has to outlive the checks below.
            const Number& n = v.is_array() ? v.as_array().at(0).as_number() : v.as_number();
            EXPECT_EQ(n.form, c.form);
            EXPECT_EQ(n.text, c.text);
        }
    }
}

TEST(JsonReader, RefusesWithWhatWasExpectedAndWhere) {
    struct Case {
        std::string text;
        std::string what;
        std::size_t line, column, offset;
    };
    const Case cases[] = {
        {"", "expected a JSON value, found an empty text", 1, 1, 0},
        {"\xEF\xBB\xBF{}", "expected a JSON value, found a byte order mark", 1, 1, 0},
        {" \n ", "expected a value, found the end of the text", 2, 2, 3},
        {"\xFF", "expected a value", 1, 1, 0},
        {"[\f1]", "expected a value", 1, 2, 1},
        {"[1,]", "expected a value", 1, 4, 3},
        {"[1 2]", "expected ',' or ']' after array element", 1, 4, 3},
        {"[1", "expected ',' or ']' after array element, found the end of the text", 1, 3, 2},
        {"{\"a\":1,}", "expected a member name in double quotes", 1, 8, 7},
        {"{'a':1}", "expected a member name in double quotes", 1, 2, 1},
        {"{a:1}", "expected a member name in double quotes", 1, 2, 1},
        {"{\"a\" 1}", "expected ':' after member name", 1, 6, 5},
        {"{\n  \"a\": 1\n  \"b\": 2}", "expected ',' or '}' after object member", 3, 3, 13},
        {"{\"\xE5\xB1\xB1\": 1 x", "expected ',' or '}' after object member", 1, 9, 10},
        {"1 2", "expected the end of the text after the value", 1, 3, 2},
        {"[1]]", "expected the end of the text after the value", 1, 4, 3},
        {"{} /**/", "expected the end of the text after the value", 1, 4, 3},
        {"01", "unexpected digit after a leading zero", 1, 2, 1},
        {"[-00]", "unexpected digit after a leading zero", 1, 4, 3},
        {"+1", "expected a value", 1, 1, 0},
        {".5", "expected a value", 1, 1, 0},
        {"-", "expected a digit after the minus sign, found the end of the text", 1, 2, 1},
        {"-NaN", "expected a digit after the minus sign", 1, 2, 1},
        {"1.", "expected a digit after the decimal point, found the end of the text", 1, 3, 2},
        {"1.e5", "expected a digit after the decimal point", 1, 3, 2},
        {"1e+", "expected a digit in the exponent, found the end of the text", 1, 4, 3},
        {"[1E]", "expected a digit in the exponent", 1, 4, 3},
        {"tru", "expected a value", 1, 1, 0},
        {"True", "expected a value", 1, 1, 0},
        {"nan", "expected a value", 1, 1, 0},
        {"[Inf]", "expected a value", 1, 2, 1},
        {"[-Inf]", "expected a value", 1, 2, 1},
        {"\"abc", "expected '\"' to close the string, found the end of the text", 1, 5, 4},
        {"\"\\", "expected '\"' to close the string, found the end of the text", 1, 3, 2},
        {"\"a\tb\"", "unescaped control character U+0009 in string", 1, 3, 2},
        {"[\"a\nb\"]", "unescaped control character U+000A in string", 1, 4, 3},
        {std::string("\"\0\"", 3), "unescaped control character U+0000 in string", 1, 2, 1},
        {"\"\\x\"", "expected one of \" \\ / b f n r t u after the backslash", 1, 3, 2},
        {"\"\\U0041\"", "expected one of \" \\ / b f n r t u after the backslash", 1, 3, 2},
        {"\"\\u12G4\"", "expected four hexadecimal digits after \\u", 1, 6, 5},
        {"\"\\u12", "expected four hexadecimal digits after \\u, found the end of the text", 1, 6, 5},
        {"\"\\uD800\\u12\"", "expected four hexadecimal digits after \\u", 1, 12, 11},
        {"\"\\uD800\\", "expected '\"' to close the string, found the end of the text", 1, 9, 8},
        {"\"\xE9\"", "invalid UTF-8 byte 0xE9 in string", 1, 2, 1},
        {"\"\xE5\xB1\xB1\xFF\"", "invalid UTF-8 byte 0xFF in string", 1, 3, 4},
        {"\"\xE5\xB1\"", "invalid UTF-8 byte 0xE5 in string", 1, 2, 1},
        {"\"\xED\xA0\x80\"", "invalid UTF-8 byte 0xED in string", 1, 2, 1},
        {"\"\xC0\xAF\"", "invalid UTF-8 byte 0xC0 in string", 1, 2, 1},
        {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 byte 0xF4 in string", 1, 2, 1},
        {"\"\x80\"", "invalid UTF-8 byte 0x80 in string", 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A plain try block is used instead of EXPECT_THROW because the caught exception is
        // examined below. An exception of another type is not caught here and fails the test.
        try {
            parse(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const ParseError& e) {
            // The position is checked twice, inside the message and through the accessors, so the
            // two cannot drift apart.
            EXPECT_EQ(std::string(e.what()), c.what + where(c.line, c.column, c.offset));
            EXPECT_EQ(e.line(), c.line);
            EXPECT_EQ(e.column(), c.column);
            EXPECT_EQ(e.offset(), c.offset);
        }
    }
}

TEST(JsonReader, RepeatedMemberKeepsLastValueInFirstPlace) {
    struct Case {
        std::string text;
        Object expected;
    };
    // A repeat overwrites the value but does not move the member: in the third case a becomes [3]
    // and stays first, b becomes 5 and stays second, and c follows. The old value is replaced as a
    // whole and not merged, so the nested object that held a ends up holding only b. The case with
    // -0 shows that the later number keeps its own spelling.
    const Case cases[] = {
        {R"({"a":1,"a":2})", Object{{"a", integer(2)}}},
        {R"({"a":0, "a":-0})", Object{{"a", integer_text("-0")}}},
        {R"({"a":1,"b":2,"a":[3],"c":4,"b":5})",
         Object{{"a", Array{integer(3)}}, {"b", integer(5)}, {"c", integer(4)}}},
        // Escaped and plain spellings of one name are the same name.
        {R"({"\u0061":1,"a":2})", Object{{"a", integer(2)}}},
        // Different normalisations are different names.
        {"{\"\xC3\xA9\":\"NFC\",\"e\xCC\x81\":\"NFD\"}", Object{{"\xC3\xA9", "NFC"}, {"e\xCC\x81", "NFD"}}},
        {R"({"a":{"a":1,"a":2},"a":{"b":3}})", Object{{"a", Object{{"b", integer(3)}}}}},
        {R"({"a":[1],"b":{},"a":"x","b":[{"c":1}]})", Object{{"a", "x"}, {"b", Array{Object{{"c", integer(1)}}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse(c.text), Value(c.expected));
    }
}

// Large objects are searched through a hash index; the result must not differ
// from the small-object path, whatever the member count.
TEST(JsonReader, RepeatedMembersInLargeObjects) {
    // The counts step through 15, 16 and 17 one at a time, then go to sizes well beyond, so a
    // change of search method around that size would be crossed in both directions.
    for (int members : {15, 16, 17, 40, 5000}) {
        SCOPED_TRACE(members);
        std::string text = "{";
        Object expected;
        // Member number i is stored at index i of the expected object, which is what lets the next
        // loop update a repeated name by its index.
        for (int i = 0; i < members; ++i) {
            text += "\"m" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
            expected.emplace_back("m" + std::to_string(i), integer(i));
        }
        // Repeat every third name, from the first to the last, and add one new member.
        for (int i = 0; i < members; i += 3) {
            text += "\"m" + std::to_string(i) + "\": \"again\", ";
            expected[static_cast<std::size_t>(i)].second = "again";
        }
        // Each earlier member was written with a trailing comma, so this last one is also what
        // makes the text valid.
        text += "\"last\": true}";
        expected.emplace_back("last", true);
        EXPECT_EQ(parse(text), Value(expected));
        // Siblings in a list, small after large and large after small: nothing of
        // one object's names may leak into the next.
        const std::string small = R"({"x": 2, "m5": 1, "m5": 3})";
        // The name m5 also occurs in the large object. An index entry left over from there would
        // send this m5 to a wrong position, or make its first use look like a repeat.
        const Object small_expected{{"x", integer(2)}, {"m5", integer(3)}};
        EXPECT_EQ(parse("[" + text + ", " + small + ", " + text + ", " + small + "]"),
                  Value(Array{expected, small_expected, expected, small_expected}));
    }
}

TEST(JsonReader, NestingIsBoundedWithoutExhaustingTheStack) {
    // Each pattern opens one or two containers per level.
    struct Case {
        std::string open, close;
        std::size_t containers;
    };
    for (const Case& c : {Case{"[", "]", 1}, Case{"{\"a\":", "}", 1}, Case{"[{\"\":", "}]", 2}}) {
        SCOPED_TRACE(c.open);
        std::string deepest = "0";
        // Dividing by the containers per level makes the total depth, rather than the number of
        // repeats, reach the limit. The third pattern opens an array and an object each time, so
        // it needs half as many repeats.
        for (std::size_t i = 0; i < max_depth / c.containers; ++i) deepest = c.open + deepest + c.close;
        {
            // Reading and destroying the deepest allowed document must both work.
            Value v = parse(deepest);
            // The value goes out of scope at the end of this block, so a destructor that ran out
            // of stack would fail here, before the refused document is tried.
            EXPECT_TRUE(v.is_array() || v.is_object());
        }
        const std::string too_deep = c.open + deepest + c.close;
        // The container opened beyond the limit is where the error points.
        std::size_t offset = 0, opened = 0;
        // Stops at the opening bracket that brings the count to max_depth + 1. Counting raw bytes
        // is enough because the strings in these patterns contain no brackets. The text has no
        // newline and is plain ASCII, so the expected column is the offset plus one.
        for (; offset < too_deep.size(); ++offset)
            if ((too_deep[offset] == '[' || too_deep[offset] == '{') && ++opened > max_depth) break;
        try {
            parse(too_deep);
            ADD_FAILURE() << "accepted";
        } catch (const ParseError& e) {
            EXPECT_EQ(std::string(e.what()), "nesting deeper than " + std::to_string(max_depth) +
                                                 " arrays and objects" + where(1, offset + 1, offset));
        }
    }
    // With nothing but opening brackets, the offset of a bracket equals the number opened before
    // it. The first one beyond the limit is therefore at offset max_depth, and the error has to
    // come from there rather than from the missing end of the text.
    const std::string unclosed(100000, '[');
    try {
        parse(unclosed);
        ADD_FAILURE() << "accepted";
    } catch (const ParseError& e) {
        EXPECT_EQ(e.offset(), max_depth);
    }
}

// Every proper prefix of a document is refused cleanly, wherever it is cut.
TEST(JsonReader, RefusesEveryTruncation) {
    const std::string text =
        R"({"a": [1, -2.5e+3, true, false, null, NaN, -Infinity], "b\u00e9\uD83D\uDE00": )"
        "\"x\xE5\xB1\xB1\\\"y\\uD800\", \"c\": {\"d\": []}}";
    // The whole text has to be valid first, otherwise the refusals below could come from a mistake
    // in the sample. Its outer object closes with the last byte, so no shorter piece can be
    // complete.
    ASSERT_NO_THROW(parse(text));
    for (std::size_t n = 0; n < text.size(); ++n) {
        SCOPED_TRACE(n);
        try {
            // The view ends at n while the full text continues in memory behind it, so this also
            // exercises the reader on input that has no terminator at its end.
            parse(std::string_view(text).substr(0, n));
            ADD_FAILURE() << "accepted";
        } catch (const ParseError& e) {
            // An error may point at the cut itself, which is offset n, but not past it. A cut
            // inside a word such as Infinity is reported further back.
            EXPECT_LE(e.offset(), n);
        }
    }
}

// ---------------------------------------------------------------- string scan

// The block scan and the byte scan must stop at the same byte for every special
// byte at every position, including the tails shorter than a block.
TEST(JsonStringScan, VectorAndScalarPathsAgree) {
    // The scan stops at a quote, a backslash, a control byte below 0x20 and a byte from 0x80 up.
    // The plain bytes below are chosen as close neighbours: space follows 0x1F, ! and # surround
    // the quote, [ and ] surround the backslash, and 0x7F comes just before 0x80. A comparison
    // that is off by one, or that treats bytes as signed, would stop at the wrong place.
    const unsigned char special[] = {'"', '\\', 0x00, 0x0A, 0x1F, 0x80, 0xC3, 0xFF};
    const unsigned char plain[] = {' ', '!', '#', '[', ']', 0x7F};
    // SSE2 registers hold 16 bytes, so lengths up to 70 cover four full registers with a tail of
    // 6, as well as texts too short to fill one.
    for (std::size_t length = 0; length <= 70; ++length) {
        std::string text(length, 'a');
        for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(plain[i % std::size(plain)]);
        const char* begin = text.data();
        const char* end = begin + length;
        SCOPED_TRACE(length);
        // Without a special byte the result is the end pointer, also for the empty range.
        EXPECT_EQ(scan::plain_run_end_scalar(begin, end), end);
        EXPECT_EQ(scan::plain_run_end(begin, end), end);
#ifdef BRINMOOR_JSON_SSE2
        // This variant exists only where the macro is defined. On other builds the general
        // function is still compared with the scalar one.
        EXPECT_EQ(scan::plain_run_end_sse2(begin, end), end);
#endif
        for (std::size_t at = 0; at < length; ++at) {
            for (unsigned char s : special) {
                std::string t = text;
                t[at] = static_cast<char>(s);
                if (at + 1 < length) t[at + 1] = '"';  // a later stop must not win
                const char* b = t.data();
                SCOPED_TRACE(at);
                SCOPED_TRACE(static_cast<int>(s));
                EXPECT_EQ(scan::plain_run_end_scalar(b, b + length), b + at);
                EXPECT_EQ(scan::plain_run_end(b, b + length), b + at);
#ifdef BRINMOOR_JSON_SSE2
                EXPECT_EQ(scan::plain_run_end_sse2(b, b + length), b + at);
#endif
            }
        }
    }
}

// Long strings with an escape, a non-ASCII character or a fault at every offset,
// so that each falls at every place within and across the scan's blocks.
TEST(JsonReader, StringsWithEscapesAtEveryOffset) {
    struct Insert {
        std::string raw, decoded;
    };
    // The raw spelling goes into the text and the decoded form is what the string must contain.
    // The three-byte character stands for itself, and the last entry puts several escapes and a
    // raw character side by side, so decoding has to switch between them without a plain run
    // between.
    const Insert inserts[] = {
        {"\\n", "\n"},
        {"\\\"", "\""},
        {"\\\\", "\\"},
        {"\\/", "/"},
        {"\\u00e9", "\xC3\xA9"},
        {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},
        {"\\uDC00", "\xED\xB0\x80"},
        {"\xE5\xB1\xB1", "\xE5\xB1\xB1"},
        {"\\n\\\"\\\\\xE5\xB1\xB1\\u0041", "\n\"\\\xE5\xB1\xB1"
                                           "A"},
    };
    for (const Insert& in : inserts) {
        SCOPED_TRACE(in.raw);
        for (std::size_t at = 0; at <= 40; ++at) {
            SCOPED_TRACE(at);
            // The filler on both sides adds up to 40 characters, so only the position of the
            // insert changes between rounds. Different letters before and after reveal bytes that
            // were dropped, doubled or moved.
            std::string body = std::string(at, 'x') + in.raw + std::string(40 - at, 'y');
            std::string expected = std::string(at, 'x') + in.decoded + std::string(40 - at, 'y');
            EXPECT_EQ(parse("\"" + body + "\""), Value(expected));
            // Twice, so the second string starts after an escape on the slow path.
            EXPECT_EQ(parse("[\"" + body + body + "\"]"), Value(Array{expected + expected}));
        }
    }
    for (std::size_t at = 0; at <= 40; ++at) {
        SCOPED_TRACE(at);
        // The empty prefix lets the fault be met while the string is still free of escapes. The
        // second prefix puts an escape first, so the fault is met after decoding has begun.
        for (std::string prefix : {"", "\\t"}) {
            std::string body = prefix + std::string(at, 'x');
            // The offset counts bytes of the source text: one for the opening quote plus the raw
            // body. With the tab escape and at = 3 the body is 5 bytes, so the fault is at offset
            // 6 and column 7, even though the decoded string has only 4 characters by then.
            std::size_t offset = 1 + body.size();
            try {
                parse("\"" + body + "\x01" + std::string(40, 'y') + "\"");
                ADD_FAILURE() << "accepted";
            } catch (const ParseError& e) {
                EXPECT_EQ(std::string(e.what()),
                          "unescaped control character U+0001 in string" + where(1, offset + 1, offset));
            }
            try {
                // 0xC3 starts a two-byte character, but the y after it is not a continuation byte,
                // so the sequence is refused at its first byte.
                parse("\"" + body + "\xC3" + std::string(40, 'y') + "\"");
                ADD_FAILURE() << "accepted";
            } catch (const ParseError& e) {
                EXPECT_EQ(std::string(e.what()), "invalid UTF-8 byte 0xC3 in string" + where(1, offset + 1, offset));
            }
        }
    }
}

// ---------------------------------------------------------------- writer

TEST(JsonWriter, WritesTheExactWireForm) {
    struct Case {
        const char* name;
        Value value;
        std::string ascii, utf8;
    };
    // The two columns differ only for characters that UTF-8 can carry. DEL and the other control
    // characters are escaped in both, and so are unpaired surrogates, which have no valid UTF-8
    // form. Characters beyond U+FFFF need two escapes in the ASCII column: U+1F600 becomes d83d
    // and de00. Numbers go out with the text they hold, so 30.0 is not shortened, and the
    // separators are a comma or colon followed by one space.
    const Case cases[] = {
        {"quote", "a\"b", R"("a\"b")", R"("a\"b")"},
        {"backslash", "a\\b", R"("a\\b")", R"("a\\b")"},
        {"slash unescaped", "a/b", R"("a/b")", R"("a/b")"},
        {"named controls", "\n\r\t\b\f", R"("\n\r\t\b\f")", R"("\n\r\t\b\f")"},
        {"other controls", std::string("\x01\x1F\0", 3), R"("\u0001\u001f\u0000")", R"("\u0001\u001f\u0000")"},
        {"DEL", "~\x7F", R"("~\u007f")", R"("~\u007f")"},
        {"Latin", "caf\xC3\xA9", R"("caf\u00e9")", "\"caf\xC3\xA9\""},
        {"Japanese", "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E", R"("\u5c71\u7530\u592a\u90ce")",
         "\"\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E\""},
        {"beyond U+FFFF", "\xF0\x9F\x98\x80!", R"("\ud83d\ude00!")", "\"\xF0\x9F\x98\x80!\""},
        {"highest", "\xF4\x8F\xBF\xBF", R"("\udbff\udfff")", "\"\xF4\x8F\xBF\xBF\""},
        {"noncharacter", "\xEF\xBF\xBF", R"("\uffff")", "\"\xEF\xBF\xBF\""},
        {"unpaired surrogates", "\xED\xA0\x80-\xED\xBF\xBF", R"("\ud800-\udfff")", R"("\ud800-\udfff")"},
        {"inverted surrogates", "\xED\xB4\x9E\xED\xA0\xB4", R"("\udd1e\ud834")", R"("\udd1e\ud834")"},
        {"empty containers", Array{Array{}, Object{}}, "[[], {}]", "[[], {}]"},
        {"structure",
         Object{{"a", Array{integer(1), true, false, Null{}}}, {"b", Object{{"c", "d"}}}, {"\xC3\xA9", ""}},
         R"({"a": [1, true, false, null], "b": {"c": "d"}, "\u00e9": ""})",
         "{\"a\": [1, true, false, null], \"b\": {\"c\": \"d\"}, \"\xC3\xA9\": \"\"}"},
        {"numbers",
         Array{integer(-12), integer_text("123456789012345678901234567890"), decimal_text("3.5e+2"),
               decimal_text("30.0"), nan_number(), infinity(), negative_infinity()},
         "[-12, 123456789012345678901234567890, 3.5e+2, 30.0, NaN, Infinity, -Infinity]",
         "[-12, 123456789012345678901234567890, 3.5e+2, 30.0, NaN, Infinity, -Infinity]"},
        {"scalar at the top", false, "false", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(write(c.value), c.ascii);
        EXPECT_EQ(write_utf8(c.value), c.utf8);
        // Checks that only printable characters are left. The lower bound also catches bytes from
        // 0x80 up where char is signed, because they are negative there.
        EXPECT_TRUE(std::all_of(c.ascii.begin(), c.ascii.end(),
                                [](char ch) { return ch >= 0x20 && ch < 0x7F; }));
        // Both forms read back to the same value, unpaired surrogates included.
        EXPECT_EQ(parse(c.ascii), c.value);
        EXPECT_EQ(parse(c.utf8), c.value);
    }
}

TEST(JsonWriter, RequestBodies) {
    const std::string list = brinmoor::list_request_body();
    EXPECT_EQ(list, R"({"pageIndex": 0, "pageSize": 0})");
    // The spaces after the colons and the comma count towards the 31 bytes, so a more compact form
    // would fail here.
    EXPECT_EQ(list.size(), 31u);

    struct Case {
        std::string id, body;
    };
    // The id is data inside a string, so its quotes and backslashes have to be escaped and must
    // not end the value. The Japanese id shows that the body uses the ASCII form, and reading the
    // body back gives the id unchanged.
    const Case cases[] = {
        {"P-0001", R"({"personId": "P-0001"})"},
        {"a\"b\\c", R"({"personId": "a\"b\\c"})"},
        {"\xE5\xB1\xB1/1", R"({"personId": "\u5c71/1"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(brinmoor::detail_request_body(c.id), c.body);
        EXPECT_EQ(parse(c.body), Value(Object{{"personId", c.id}}));
    }
}

TEST(JsonWriter, RefusesWhatWouldNotBeJson) {
    struct Case {
        const char* name;
        Value value;
        std::string what;
    };
    // The position in the message is a byte offset within the string and points at the first byte
    // of the bad sequence: for the truncated character that is 1, just after the x. Number text is
    // checked against the JSON grammar before it is written, because it goes out without quotes.
    // Otherwise the text in the fifth case would turn one member into two.
    const Case cases[] = {
        {"invalid byte", Object{{"id", "ab\xFF"}},
         "cannot write a JSON string that is not UTF-8: byte 0xFF at position 2 does not start a character"},
        {"overlong form", "\xC0\xAF",
         "cannot write a JSON string that is not UTF-8: byte 0xC0 at position 0 does not start a character"},
        {"truncated character", "x\xE5\xB1",
         "cannot write a JSON string that is not UTF-8: byte 0xE5 at position 1 does not start a character"},
        {"member name", Object{{"\x80", 1}},
         "cannot write a JSON string that is not UTF-8: byte 0x80 at position 0 does not start a character"},
        {"text that adds a member", Object{{"pageIndex", integer_text("0, \"admin\": true")}},
         "cannot write \"0, \"admin\": true\" as a JSON number"},
        {"empty number", Array{integer_text("")}, "cannot write \"\" as a JSON number"},
        {"plus sign", decimal_text("+1.5"), "cannot write \"+1.5\" as a JSON number"},
        {"leading zero", integer_text("007"), "cannot write \"007\" as a JSON number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both writers have to refuse the same values with the same message, so they run through
        // one loop as function pointers.
        for (auto writer : {&write, &write_utf8}) {
            try {
                writer(c.value);
                ADD_FAILURE() << "written";
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(std::string(e.what()), c.what);
            }
        }
    }
}

// ---------------------------------------------------------------- public suite

// The public conformance suite, fed as raw file bytes. y_ files must be read,
// n_ files refused, except where the rules here accept more; each i_ file has
// its expectation written down.
TEST(JsonReader, ConformanceSuite) {
    // Refused by RFC 8259, accepted by our rules.
    const std::map<std::string, std::string> accepted_n = {
        {"n_number_NaN.json", "NaN is one of the three constants read as numbers"},
        {"n_number_infinity.json", "Infinity is one of the three constants"},
        {"n_number_minus_infinity.json", "-Infinity is one of the three constants"},
    };
    struct Expectation {
        bool accept;
        std::string reason;
    };
    // The long and extreme numbers are accepted because their text is stored unconverted. For
    // surrogates the spelling decides: one written as an escape is accepted, while the same code
    // point encoded directly in bytes is not valid UTF-8 and is refused.
    const std::map<std::string, Expectation> implementation_defined = {
        {"i_number_double_huge_neg_exp.json", {true, "numbers keep their text; no range limit"}},
        {"i_number_huge_exp.json", {true, "numbers keep their text"}},
        {"i_number_neg_int_huge_exp.json", {true, "numbers keep their text"}},
        {"i_number_pos_double_huge_exp.json", {true, "numbers keep their text"}},
        {"i_number_real_neg_overflow.json", {true, "numbers keep their text"}},
        {"i_number_real_pos_overflow.json", {true, "numbers keep their text"}},
        {"i_number_real_underflow.json", {true, "numbers keep their text"}},
        {"i_number_too_big_neg_int.json", {true, "integers of any length stay exact"}},
        {"i_number_too_big_pos_int.json", {true, "integers of any length stay exact"}},
        {"i_number_very_big_negative_int.json", {true, "integers of any length stay exact"}},
        {"i_object_key_lone_2nd_surrogate.json", {true, "unpaired surrogate escapes are accepted"}},
        {"i_string_1st_surrogate_but_2nd_missing.json", {true, "unpaired surrogate escape"}},
        {"i_string_1st_valid_surrogate_2nd_invalid.json", {true, "unpaired surrogate, then U+1234"}},
        {"i_string_incomplete_surrogate_and_escape_valid.json", {true, "unpaired surrogate, then \\n"}},
        {"i_string_incomplete_surrogate_pair.json", {true, "unpaired low surrogate, then 'a'"}},
        {"i_string_incomplete_surrogates_escape_valid.json", {true, "two unpaired surrogates"}},
        {"i_string_invalid_lonely_surrogate.json", {true, "unpaired surrogate escape"}},
        {"i_string_invalid_surrogate.json", {true, "unpaired surrogate escape"}},
        {"i_string_inverted_surrogates_U+1D11E.json", {true, "low then high: two unpaired surrogates"}},
        {"i_string_lone_second_surrogate.json", {true, "unpaired surrogate escape"}},
        {"i_structure_500_nested_arrays.json", {true, "within the nesting limit"}},
        {"i_structure_UTF-8_BOM_empty_object.json", {false, "a text that begins with a byte order mark"}},
        // Bytes that are not UTF-8. A reply's decoding would have turned them into
        // U+FFFD first; given raw, the reader refuses them.
        {"i_string_UTF-16LE_with_BOM.json", {false, "UTF-16 bytes are not UTF-8 text"}},
        {"i_string_utf16BE_no_BOM.json", {false, "UTF-16 bytes are not UTF-8 text"}},
        {"i_string_utf16LE_no_BOM.json", {false, "UTF-16 bytes are not UTF-8 text"}},
        {"i_string_UTF-8_invalid_sequence.json", {false, "invalid UTF-8 in a string"}},
        {"i_string_UTF8_surrogate_U+D800.json", {false, "a surrogate encoded directly is not UTF-8"}},
        {"i_string_invalid_utf-8.json", {false, "invalid UTF-8 in a string"}},
        {"i_string_iso_latin_1.json", {false, "ISO-8859-1 byte in a string"}},
        {"i_string_lone_utf8_continuation_byte.json", {false, "invalid UTF-8 in a string"}},
        {"i_string_not_in_unicode_range.json", {false, "beyond U+10FFFF"}},
        {"i_string_overlong_sequence_2_bytes.json", {false, "overlong UTF-8"}},
        {"i_string_overlong_sequence_6_bytes.json", {false, "overlong UTF-8"}},
        {"i_string_overlong_sequence_6_bytes_null.json", {false, "overlong UTF-8"}},
        {"i_string_truncated-utf-8.json", {false, "truncated UTF-8"}},
    };

    const std::filesystem::path dir = std::filesystem::path(BRINMOOR_SHARED_DIR) / "jsontestsuite" / "test_parsing";
    // Stops the test at once if the samples are not there, since the directory iterator would
    // otherwise throw without saying which path was expected.
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    std::set<std::string> seen;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".json") continue;
        seen.insert(name);
        SCOPED_TRACE(name);
        bool accept;
        if (name.starts_with("y_")) {
            accept = true;
        } else if (name.starts_with("n_")) {
            // An n_ file must be refused unless it is listed among the accepted constants.
            accept = accepted_n.contains(name);
        } else if (auto it = implementation_defined.find(name); it != implementation_defined.end()) {
            accept = it->second.accept;
        } else {
            // A file with no known prefix and no entry in the table fails the test instead of
            // being passed over, so samples added later need a decision. The loop then goes on
            // with the remaining files.
            ADD_FAILURE() << "no expectation written down";
            continue;
        }
        const std::string text = read_bytes(entry.path());
        if (accept) {
            try {
                // Reading stays inside the try block, so a refusal is reported with its message
                // and the other files are still run.
                Value v = parse(text);
                // What was read writes back to a text that reads the same.
                EXPECT_EQ(parse(write(v)), v);
                EXPECT_EQ(parse(write_utf8(v)), v);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "refused: " << e.what();
            }
        } else {
            // Only ParseError counts as a refusal. Another exception type fails the check.
            EXPECT_THROW(parse(text), ParseError);
        }
    }
    // Works in the other direction from the loop above: an entry whose file was renamed or removed
    // fails here, so the tables cannot keep expectations that nothing tests.
    for (const auto& [name, reason] : accepted_n) EXPECT_TRUE(seen.contains(name)) << name;
    for (const auto& [name, expectation] : implementation_defined) EXPECT_TRUE(seen.contains(name)) << name;
}

}  // namespace
