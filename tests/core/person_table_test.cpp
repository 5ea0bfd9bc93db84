/*
 * Checks how JSON person records become a CSV table, comparing the result with expected text byte
 * for byte. Records are built by the short helpers or by json::parse, flattened into named cells,
 * and written to a string stream or a file. How a number is spelled depends on its whole column,
 * so expected cells have to be read column by column. Later tests cover the spelling of numbers
 * and arrays, the error messages and what a failed write leaves on disk. The last test goes the
 * other way and reads table text back into persons.
 */
#include "core/table/person_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/table/cell_text.h"
#include "core/table/person_rows.h"
#include "tests/temp_dir.h"

namespace {

using namespace std::string_literals;
using brinmoor::Cells;
using brinmoor::json::Value;
namespace json = brinmoor::json;
namespace fs = std::filesystem;

Value I(long long n) { return json::integer(n); }
// Takes the digits as text, so a case can hold an integer that no long long can, such as
// 123456789012345678901234567890, or "-0", which I(0) cannot express.
Value Digits(std::string digits) { return json::integer_text(std::move(digits)); }
Value D(std::string text) { return json::decimal_text(std::move(text)); }
// For the three constants the form alone carries the value, and the number's text stays empty.
Value Nan() { return json::Number{json::Number::Form::NaN, ""}; }
Value Inf() { return json::Number{json::Number::Form::Infinity, ""}; }
Value NegInf() { return json::Number{json::Number::Form::NegativeInfinity, ""}; }
// Members keep the order in which they are listed; the expected column order in the cases below
// rests on that.
Value obj(std::initializer_list<json::Member> members) { return json::Object(members); }
Value arr(std::initializer_list<Value> elements) { return json::Array(elements); }

// Goes through the stream overload, so these tests see the table's bytes without touching the
// disk.
std::string table_text(const Value& data) {
    std::ostringstream out;
    brinmoor::write_person_table(data, out);
    return out.str();
}

// Binary mode keeps CR LF pairs as they are on disk; a text-mode read on Windows would turn them
// into LF and hide a wrong line end.
std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---------------------------------------------------------------- flattening

struct FlattenCase {
    const char* name;
    Value record;
    Cells cells;
};

// Plain members come first and nested objects after them, so {a:1, b:{c:2}, d:3} gives a, d, b.c.
// In the repeated-name case the plain "face.width" takes the first place with 1, and the nested
// face.width, met later, overwrites the value with 2 without moving it. Texts, numbers, null and
// booleans given as the record yield no cells.
TEST(FlattenRecord, FollowsTheFlatteningOrder) {
    const FlattenCase cases[] = {
        {"objects after the other members",
         obj({{"a", I(1)}, {"b", obj({{"c", I(2)}})}, {"d", I(3)}}),
         {{"a", I(1)}, {"d", I(3)}, {"b.c", I(2)}}},
        {"depth first, nothing reordered inside",
         obj({{"x", obj({{"a", obj({{"p", "P"}})}, {"b", "B"}})}}),
         {{"x.a.p", "P"}, {"x.b", "B"}}},
        {"deep paths",
         obj({{"face", obj({{"box", obj({{"w", I(1)}, {"h", I(2)}})}, {"n", I(3)}})}}),
         {{"face.box.w", I(1)}, {"face.box.h", I(2)}, {"face.n", I(3)}}},
        {"empty objects yield nothing",
         obj({{"e", obj({})}, {"f", obj({{"g", obj({})}, {"h", obj({})}})}, {"k", "v"}}),
         {{"k", "v"}}},
        {"arrays and null are cells, never spread",
         obj({{"t", arr({obj({{"k", I(1)}})})}, {"n", json::Null{}}, {"o", obj({{"a", arr({})}})}}),
         {{"t", arr({obj({{"k", I(1)}})})}, {"n", json::Null{}}, {"o.a", arr({})}}},
        {"repeated name: first place, last value",
         obj({{"face.width", I(1)}, {"n", I(0)}, {"face", obj({{"width", I(2)}})}}),
         {{"face.width", I(2)}, {"n", I(0)}}},
        {"repeated member of one object",
         obj({{"a", I(1)}, {"b", I(2)}, {"a", I(3)}}),
         {{"a", I(3)}, {"b", I(2)}}},
        {"a text", Value("text"), {}},
        {"a number", I(4), {}},
        {"null", Value(json::Null{}), {}},
        {"true", Value(true), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(brinmoor::flatten_record(c.record), c.cells);
    }
}

// An array is the one kind of record that raises an error instead of giving no cells. The
// exception is caught by hand because its message is compared as well.
TEST(FlattenRecord, RefusesAnArray) {
    try {
        (void)brinmoor::flatten_record(arr({I(1)}));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "a record is an array, not an object");
    }
}

// ---------------------------------------------------------------- the table

TEST(PersonTable, TwoRecordExampleByteForByte) {
    const Value data = arr({
        obj({{"personId", "p1"}, {"userId", "u1"}}),
        obj({{"personId", "p2"}, {"userId", "u2"}, {"age", I(30)}}),
    });
    // The header starts with a comma because the column of row numbers has no name. Record 0 lacks
    // age, so its cell is empty, and that gap turns the other row's 30 into 30.0.
    EXPECT_EQ(table_text(data), ",personId,userId,age\r\n0,p1,u1,\r\n1,p2,u2,30.0\r\n");
}

// One column "c" over several rows; nullopt is a record without the member.
struct ColumnCase {
    const char* name;
    std::vector<std::optional<Value>> cells;
    // Holds one finished CSV field per entry of cells, quotes included; the loop indexes both
    // lists with the same row, so they must have equal length.
    std::vector<std::string> written;
};

// A column of integers keeps its digits only while no row is empty, null, NaN or a decimal;
// otherwise its integers are written as doubles, which is why 9007199254740993 beside an empty row
// becomes 9007199254740992.0. Once a text or a boolean is in the column this widening stops and
// each cell is written by its own kind, so 5 stays "5" even beside 2.5 and a gap.
TEST(PersonTable, CellTextIsDecidedPerColumn) {
    const auto null = Value(json::Null{});
    const auto none = std::nullopt;
    const ColumnCase cases[] = {
        {"integers", {I(25), I(-3), I(0)}, {"25", "-3", "0"}},
        {"integers of any length stay exact",
         {Digits("123456789012345678901234567890"), Digits("-9223372036854775809")},
         {"123456789012345678901234567890", "-9223372036854775809"}},
        {"integer minus zero is zero", {Digits("-0")}, {"0"}},
        {"an empty row makes integers floating, whichever row it is",
         {I(30), I(0), none},
         {"30.0", "0.0", ""}},
        {"null is an empty row", {null, I(7)}, {"", "7.0"}},
        {"a fraction makes integers floating", {I(1), D("2.5")}, {"1.0", "2.5"}},
        {"an exponent makes integers floating", {I(2), D("1E2")}, {"2.0", "100.0"}},
        {"integer minus zero is 0.0", {Digits("-0"), none}, {"0.0", ""}},
        {"long integer to the nearest double",
         {Digits("9007199254740993"), Digits("12345678901234567891"), none},
         {"9007199254740992.0", "1.2345678901234567e+19", ""}},
        {"integer beyond any double", {Digits("1" + std::string(400, '0')), none}, {"inf", ""}},
        {"decimals",
         {D("0.00001"), D("36.5"), D("-0.0"), D("1e400")},
         {"1e-05", "36.5", "-0.0", "inf"}},
        {"all NaN", {Nan(), Nan()}, {"", ""}},
        {"NaN makes integers floating", {Nan(), I(3)}, {"", "3.0"}},
        {"only infinities", {Inf(), NegInf()}, {"inf", "-inf"}},
        {"all empty", {none, null}, {"", ""}},
        {"true and false", {Value(true), Value(false)}, {"True", "False"}},
        {"true with an empty row", {Value(true), none}, {"True", ""}},
        {"texts unchanged",
         {Value("2021-01-05T10:20:30"), Value("12"), Value("山田\u3000太郎"), Value("")},
         {"2021-01-05T10:20:30", "12", "山田\u3000太郎", ""}},
        {"mixed kinds each on its own",
         {I(5), D("2.5"), Value("x"), Value(true), Nan(), Inf(), none},
         {"5", "2.5", "x", "True", "", "inf", ""}},
        {"integer beside a text stays digits", {Value("30"), I(30)}, {"30", "30"}},
        {"integer beside true stays digits", {I(1), Value(false)}, {"1", "False"}},
        {"arrays printed", {arr({"x"}), arr({}), arr({I(1)})}, {"['x']", "[]", "[1]"}},
        {"arrays of two are quoted", {arr({"x", "y"})}, {"\"['x', 'y']\""}},
        {"an array's ideographic space escaped",
         {arr({"山田\u3000太郎"})},
         {"['山田\\u3000太郎']"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json::Array records;
        std::string expected = ",c\r\n";
        for (std::size_t row = 0; row < c.cells.size(); ++row) {
            // A missing member becomes an empty object rather than no record, so the row is still
            // numbered. In "all empty" the column c exists only because the second record carries
            // a null, which counts as a cell.
            records.push_back(c.cells[row] ? obj({{"c", *c.cells[row]}}) : obj({}));
            expected += std::to_string(row) + "," + c.written[row] + "\r\n";
        }
        EXPECT_EQ(table_text(Value(std::move(records))), expected);
    }
}

// The reader's values as the terminal sends them: number forms, constants and
// \u escapes reach the table as written.
TEST(PersonTable, FromParsedReplies) {
    const struct {
        const char* reply;
        std::string written;
    } cases[] = {
        {R"([{"personId": "p1", "userId": "u1"}, {"personId": "p2", "userId": "u2", "age": 30}])",
         ",personId,userId,age\r\n0,p1,u1,\r\n1,p2,u2,30.0\r\n"},
        {R"([{"a": NaN, "b": 1.0, "c": Infinity, "d": 2}, {"a": 1, "b": 2, "c": -Infinity, "d": 3}])",
         ",a,b,c,d\r\n0,,1.0,inf,2\r\n1,1.0,2.0,-inf,3\r\n"},
        {R"({"face": {"width": 640, "box": {"x": 0.25}}, "face.width": 1, "id": "x"})",
         ",face.width,id,face.box.x\r\n0,640,x,0.25\r\n"},
        {R"([{"t": ["\ud800x", "\ud83d\ude00", "\u3000"], "n": "\ud83d\ude00\u3000"}])",
         ",t,n\r\n0,\"['\\ud800x', '\U0001F600', '\\u3000']\",\U0001F600\u3000\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(table_text(json::parse(c.reply)), c.written);
    }
}

struct LayoutCase {
    const char* name;
    Value data;
    std::string written;
};

TEST(PersonTable, FileLayout) {
    // A table without columns has a header of one quoted empty field, and its rows are bare row
    // numbers. In the order-of-appearance case only a is filled in both rows, so it stays 1 and 4
    // while b and c become 2.0 and 3.0. The quoting case ends in an s literal because the expected
    // text contains a NUL, at which a conversion from a plain C string would stop.
    const LayoutCase cases[] = {
        {"empty list", arr({}), "\"\"\r\n"},
        {"a single null", arr({json::Null{}}), "\"\"\r\n0\r\n"},
        {"a single empty object", arr({obj({})}), "\"\"\r\n0\r\n"},
        {"data itself an empty object", obj({}), "\"\"\r\n0\r\n"},
        {"data itself an object", obj({{"a", I(1)}, {"b", "x"}}), ",a,b\r\n0,1,x\r\n"},
        {"object of empty objects gives no column", arr({obj({{"o", obj({{"e", obj({})}})}})}),
         "\"\"\r\n0\r\n"},
        {"columns in order of first appearance",
         arr({obj({{"a", I(1)}, {"b", I(2)}}), obj({{"c", I(3)}, {"a", I(4)}})}),
         ",a,b,c\r\n0,1,2.0,\r\n1,4,,3.0\r\n"},
        {"element that is not an object is a row of empty cells",
         arr({Value("text"), obj({{"a", I(1)}}), I(5), Value(false)}),
         ",a\r\n0,\r\n1,1.0\r\n2,\r\n3,\r\n"},
        {"fields quoted when they must be",
         arr({obj({{"comma", "山田, 太郎"},
                   {"quote", "say \"hi\""},
                   {"lf", "a\nb"},
                   {"cr", "a\rb"},
                   {"nul", std::string("a\0b", 3)},
                   {"plain", "a b;'c'"}})}),
         ",comma,quote,lf,cr,nul,plain\r\n"
         "0,\"山田, 太郎\",\"say \"\"hi\"\"\",\"a\nb\",\"a\rb\",\"a\0b\",a b;'c'\r\n"s},
        {"column names quoted too", arr({obj({{"a,b", I(1)}, {"q\"", I(2)}})}),
         ",\"a,b\",\"q\"\"\"\r\n0,1,2\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table_text(c.data), c.written);
    }
}

TEST(PersonTable, LongTableMatchesRowByRow) {
    // Far more than the writer buffers at once, so the pieces must join exactly.
    json::Array records;
    // No row leaves id empty, so the ids stay integers over the whole table.
    std::string expected = ",id,name,score\r\n";
    for (int i = 0; i < 20000; ++i) {
        // The comma inside each name forces quotes on every row, so quoted fields also fall on the
        // places where buffered pieces meet.
        records.push_back(obj({{"id", I(i)},
                               {"name", Value("名前, " + std::to_string(i))},
                               {"score", D(std::to_string(i) + ".5")}}));
        // The same number appears twice at the start of a line: first as the row number, then as
        // the id.
        expected += std::to_string(i) + "," + std::to_string(i) + ",\"名前, " + std::to_string(i) +
                    "\"," + std::to_string(i) + ".5\r\n";
    }
    EXPECT_EQ(table_text(Value(std::move(records))), expected);
}

// ---------------------------------------------------------------- number and array forms

TEST(FloatingForm, ShortestTextLaidOutByMagnitude) {
    // Magnitudes from 0.0001 up to but not including 1e16 are written out in full, with ".0" added
    // to whole values; outside that range an exponent with a sign and at least two digits is used.
    // Hence 9999999999999998.0 but 1e+16, and 0.0001 but 1e-05. NaN is spelled "nan" here,
    // although a table cell of a numeric column leaves it empty.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {25.0, "25.0"},
        {36.5, "36.5"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {0.0001, "0.0001"},
        {9.999999999999999e-05, "9.999999999999999e-05"},
        {0.00001, "1e-05"},
        {-1.5e-7, "-1.5e-07"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {1e22, "1e+22"},
        {1e100, "1e+100"},
        {123456789.125, "123456789.125"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {2.225073858507201e-308, "2.225073858507201e-308"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(brinmoor::floating_form(c.value), c.text);
    }
}

// A number's floating form is read from its own text when that is exact; it
// must always match the form of its nearest double.
TEST(FloatingForm, NumberTextAgreesWithItsDouble) {
    const auto form_of = [](const json::Number& n) {
        // The callee fills the buffer and returns how many characters it wrote; the string is
        // built from that count, not from a terminator. The buffer must therefore have room for
        // floating_chars_max characters.
        char buf[brinmoor::floating_chars_max];
        return std::string(buf, brinmoor::number_floating_chars(buf, n));
    };
    // Compares two routes to the same text: one starts from the number's own characters, the other
    // converts to a double first.
    const auto check = [&](const json::Number& n) {
        // Puts the number's text into the failure message, without which a mismatch among the
        // random numbers could not be traced to its input.
        SCOPED_TRACE(n.text);
        EXPECT_EQ(form_of(n), brinmoor::floating_form(brinmoor::number_value(n)));
    };

    // The lengths lie around the point where digits stop being exact: 9007199254740993 is 2^53 + 1
    // and has no double of its own, and 10000000000000000 is the first power of ten written with
    // an exponent.
    for (const char* text :
         {"0", "-0", "30", "123456789012345", "1234567890123456", "9007199254740993",
          "100000000000000000000", "9999999999999999", "10000000000000000"})
        check(json::integer_text(text));
    // These include zeros with signs and exponents, trailing zeros, more digits than a double
    // holds, and values beyond its range on both sides: 1e400 becomes infinity and 1e-400 zero.
    // The last one has a long exponent that is still just -1, so its value is 0.5.
    for (const char* text : {"0.0",
                             "-0.0",
                             "0e0",
                             "-0E+5",
                             "36.5",
                             "123.4500",
                             "1E2",
                             "1e-5",
                             "0.00001",
                             "0.0001",
                             "-0.000123e-2",
                             "0.1",
                             "1.5e16",
                             "9999999999999999.0",
                             "1.000000000000000000001",
                             "123456789012345.6",
                             "1e300",
                             "1e-300",
                             "1e301",
                             "1e-301",
                             "4.9e-324",
                             "2.2250738585072014e-308",
                             "1.7976931348623157e308",
                             "1e400",
                             "-1e400",
                             "1e-400",
                             "5e-0000000000000000001"})
        check(json::decimal_text(text));

    // The seed is fixed and the numbers are reduced with % instead of a library distribution, so a
    // failing text comes up again on the next run.
    std::mt19937 random(20240611);
    // With nonzero_first the leading digit is drawn from 1 to 9, since a JSON number may not start
    // with a superfluous zero; digits after the point have no such limit.
    const auto digits = [&](int count, bool nonzero_first) {
        std::string d;
        for (int i = 0; i < count; ++i)
            d += static_cast<char>('0' +
                                   (i == 0 && nonzero_first ? 1 + random() % 9 : random() % 10));
        return d;
    };
    for (int i = 0; i < 20000; ++i) {
        // Gives 0 to 17 digits before the point, where 0 stands for a single "0". With the sign
        // drawn next, "-0" can come up too.
        const int whole = static_cast<int>(random() % 18);
        std::string text = random() % 2 ? "-" : "";
        text += whole == 0 ? "0" : digits(whole, true);
        const bool integer = random() % 4 == 0;
        if (integer) {
            check(json::integer_text(text));
            continue;
        }
        // Appended in two steps: GCC 12 warns wrongly (-Wrestrict) on a
        // literal added in front of a temporary string when optimising.
        if (random() % 3) {
            text += '.';
            text += digits(1 + static_cast<int>(random() % 18), false);
        }
        // The fraction and the exponent are drawn independently, so both can be left out and
        // decimal_text then gets plain digits.
        if (random() % 2) {
            text += 'e';
            // Exponents run from -330 to 329, past both ends of a double's range. The cast has to
            // come before the subtraction, because the generator's type is unsigned and would wrap
            // instead of going negative.
            text += std::to_string(static_cast<int>(random() % 660) - 330);
        }
        check(json::decimal_text(text));
    }
}

TEST(PrintedForm, WritesValuesAsTheArrayCellShowsThem) {
    const struct {
        const char* name;
        Value value;
        std::string printed;
    } cases[] = {
        {"empty", arr({}), "[]"},
        {"texts", arr({"x", "y z"}), "['x', 'y z']"},
        {"single quote chooses double quotes", arr({"it's"}), "[\"it's\"]"},
        {"both quotes keep single quotes", arr({"it's \"so\""}), "['it\\'s \"so\"']"},
        {"double quote alone", arr({"\"q\""}), "['\"q\"']"},
        {"backslash", arr({"a\\b", "it's\\"}), "['a\\\\b', \"it's\\\\\"]"},
        {"named controls", arr({"\n\r\t"}), "['\\n\\r\\t']"},
        {"other controls", arr({std::string("\x01\x1f\x7f\0", 4)}), "['\\x01\\x1f\\x7f\\x00']"},
        {"latin-1 blank and soft hyphen", arr({"\u00a0\u00ad\u00e9"}), "['\\xa0\\xad\u00e9']"},
        {"ideographic space", arr({"山田\u3000太郎"}), "['山田\\u3000太郎']"},
        {"line and paragraph separators, format", arr({"\u2028\u2029\u200b\ufeff"}),
         "['\\u2028\\u2029\\u200b\\ufeff']"},
        {"Japanese and emoji of 11.0 stand", arr({"ｶﾀｶﾅ漢字\U0001F600\U0001F97A"}),
         "['ｶﾀｶﾅ漢字\U0001F600\U0001F97A']"},
        {"assigned after 11.0 escaped", arr({"\ua7ba\U0001F971"}), "['\\ua7ba\\U0001f971']"},
        {"unassigned", arr({"\u0378\U0010FFFF"}), "['\\u0378\\U0010ffff']"},
        {"private use", arr({"\ue000\U000F0000"}), "['\\ue000\\U000f0000']"},
        {"lone surrogates",
         arr({"a\xED\xA0\x80"
              "b\xED\xBF\xBF"}),
         "['a\\ud800b\\udfff']"},
        {"constants", arr({true, false, json::Null{}}), "[True, False, None]"},
        {"numbers",
         arr({I(30), D("30.0"), D("0.00001"), D("2.5E+20"),
              Digits("123456789012345678901234567890"), Nan(), Inf(), NegInf()}),
         "[30, 30.0, 1e-05, 2.5e+20, 123456789012345678901234567890, nan, inf, -inf]"},
        {"nesting",
         arr({arr({I(1), arr({D("2.5")})}), obj({{"k", json::Null{}}, {"b", arr({true})}}),
              obj({})}),
         "[[1, [2.5]], {'k': None, 'b': [True]}, {}]"},
        {"object names quoted like texts", arr({obj({{"it's", I(1)}, {"\u3000", "v"}})}),
         "[{\"it's\": 1, '\\u3000': 'v'}]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(brinmoor::printed_form(c.value), c.printed);
    }
}

TEST(PrintedForm, RefusesTextThatIsNotUtf8) {
    // Byte positions count from 0. In "ab\xe3\x81" the byte at 2 announces three bytes but only
    // two are there, so the message says the text is cut. The bytes c0 af are an overlong form,
    // which is refused at its first byte.
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"a\xff", "text is not UTF-8 (byte 1)"},
        {"ab\xe3\x81", "text is not UTF-8 (cut at byte 2)"},
        {"\xc0\xaf", "text is not UTF-8 (byte 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            (void)brinmoor::printed_form(arr({Value(c.text)}));
            // Records the failure without leaving the test, so the remaining texts are still
            // tried.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// ---------------------------------------------------------------- failures

class PersonTableFile : public ::testing::Test {
protected:
    // The stream is a temporary, closed at the end of this statement, so the earlier file is
    // complete on disk before the test body starts.
    void SetUp() override { std::ofstream(target_, std::ios::binary) << earlier_; }

    // The folder holds the earlier out.csv, unchanged, and nothing else.
    void expect_earlier_file_intact() const {
        EXPECT_EQ(read_bytes(target_), earlier_);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        // Comparing the full list of names also catches a temporary file left beside the target.
        EXPECT_EQ(names, std::vector<std::string>{"out.csv"});
    }

    // Returns the message, or "no exception" if the write succeeds; that text matches none of the
    // expected messages, so an unexpected success fails the comparison.
    std::string failure_of(const Value& data, const fs::path& path) const {
        try {
            brinmoor::write_person_table(data, path);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no exception";
    }

    // Longer than the tables that replace it, so a tail left over from an overwrite in place would
    // show.
    const std::string earlier_ = ",old,longer,header\r\n0,1,2,3\r\n1,4,5,6\r\n";
    // The folder must be declared before dir_ and target_: members are initialised in order of
    // declaration, and each path is built from the one above it.
    brinmoor::test_support::TempDir temp_{"person_table"};
    const fs::path dir_ = temp_.path();
    const fs::path target_ = dir_ / "out.csv";
};

TEST_F(PersonTableFile, ReplacesAnEarlierFileWhole) {
    brinmoor::write_person_table(arr({obj({{"a", I(1)}})}), target_);
    EXPECT_EQ(read_bytes(target_), ",a\r\n0,1\r\n");
    // The second table is shorter than the first, so this step would show leftover bytes as well.
    brinmoor::write_person_table(arr({}), target_);
    EXPECT_EQ(read_bytes(target_), "\"\"\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
}

TEST_F(PersonTableFile, BadDataLeavesTheEarlierFile) {
    const std::string where = "cannot write the person table '" + target_.string() + "': ";
    const struct {
        const char* name;
        Value data;
        std::string message;
    } cases[] = {
        {"null", json::Null{}, "the person list is null, not an array or an object"},
        {"true", true, "the person list is boolean, not an array or an object"},
        {"false", false, "the person list is boolean, not an array or an object"},
        {"text", "x", "the person list is string, not an array or an object"},
        {"number", I(3), "the person list is number, not an array or an object"},
        {"array after an object", arr({obj({{"a", I(1)}}), arr({I(1)})}),
         "record 1 is an array, not an object"},
        {"array first", arr({arr({}), obj({})}), "record 0 is an array, not an object"},
        {"unpaired surrogate in a text",
         arr({obj({{"a", I(1)}, {"name", "ok"}}), obj({{"name", "x\xED\xB0\x80y"}})}),
         "row 1, column 2 'name': the text holds an unpaired surrogate, which UTF-8 cannot encode"},
        {"unpaired surrogate read from an escape", json::parse(R"([{"id": 1, "name": "\udc00"}])"),
         "row 0, column 2 'name': the text holds an unpaired surrogate, which UTF-8 cannot encode"},
        {"unpaired surrogate in a column name", arr({obj({{"a", I(1)}, {"n\xED\xA0\x81", "v"}})}),
         "header, column 2 'n\\ud801': the name holds an unpaired surrogate, which UTF-8 cannot "
         "encode"},
        {"unpaired surrogate in a dotted name", arr({obj({{"o", obj({{"\xED\xA0\x81", I(1)}})}})}),
         "header, column 1 'o.\\ud801': the name holds an unpaired surrogate, which UTF-8 cannot "
         "encode"},
        {"text in an array that is not UTF-8", arr({obj({{"t", arr({"\xff"})}})}),
         "row 0, column 1 't': text is not UTF-8 (byte 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_of(c.data, target_), where + c.message);
        // Checked after each case, since the next one relies on the same earlier file.
        expect_earlier_file_intact();
    }
}

TEST_F(PersonTableFile, StreamGetsNothingForBadShape) {
    // In the second value the bad record comes after a good one, so nothing may reach the stream
    // until the later records have been looked at.
    for (const Value& data : {Value(json::Null{}), arr({obj({}), arr({})})}) {
        std::ostringstream out;
        EXPECT_THROW(brinmoor::write_person_table(data, out), std::runtime_error);
        EXPECT_EQ(out.str(), "");
    }
}

TEST_F(PersonTableFile, FileThatCannotBeWritten) {
    const Value data = arr({obj({{"a", I(1)}})});
    const fs::path missing = dir_ / "no such folder" / "out.csv";
    // The system's own words follow: Windows's in the user's language.
    const std::string missing_failure = failure_of(data, missing);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix and leaves the system's wording open.
    EXPECT_EQ(missing_failure.rfind("cannot create '" + missing.string() + "': ", 0), 0u)
        << missing_failure;
    // This also shows that the missing folder was not created along the way.
    expect_earlier_file_intact();

    // A folder where the file should be: the table is written aside, then cannot replace it.
    const fs::path folder = dir_ / "taken";
    fs::create_directory(folder);
    EXPECT_EQ(failure_of(data, folder).rfind("cannot replace '" + folder.string() + "': ", 0), 0u)
        << failure_of(data, folder);
    // The folder has to go before the check, which accepts out.csv as the only entry. Removing it
    // would throw if anything had been left inside.
    fs::remove(folder);
    expect_earlier_file_intact();
}

TEST(PersonTableStream, StreamThatRefusesBytes) {
    // A stream without a buffer is in a failed state from the start and drops output without
    // throwing, so the error has to come from the writer looking at the stream's state.
    std::ostream broken(nullptr);
    try {
        brinmoor::write_person_table(arr({obj({{"a", I(1)}})}), broken);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the output stream refused the table");
    }
}

// out.csv read back by the columns a registration is known by.
TEST(PersonRows, TheColumnsAreFoundByNameAndQuotedCellsKeepTheirBreaks) {
    // The columns stand in another order than in the tables above, so they can be found only by
    // name. The quoted cell in x holds a comma and a line break yet stays one cell, and the
    // doubled quote in the second row reads back as one.
    const auto persons = brinmoor::read_person_rows(
        ",userId,x,personId\r\n0,1,\"a,\r\nb\",p1\r\n1,\"2\"\"\",,p2\r\n\"\"\r\n");
    // The closing line with a single empty field does not count as a person. The assertion ends
    // the test on a wrong size, before the elements are indexed.
    ASSERT_EQ(persons.size(), 2u);
    EXPECT_EQ(persons[0].user_id, "1");
    EXPECT_EQ(persons[0].person_id, "p1");
    EXPECT_EQ(persons[1].user_id, "2\"");
    // The text has no name column, so the person has no name, and that is not an error.
    EXPECT_FALSE(persons[1].name);
    // Without the userId and personId columns the text is refused.
    EXPECT_THROW(brinmoor::read_person_rows(",name\r\n0,x\r\n"), std::runtime_error);
    // The quote before p1 is never closed, so the cell runs on to the end of the text, which is an
    // error.
    EXPECT_THROW(brinmoor::read_person_rows(",personId,userId\r\n0,\"p1,1\r\n"), std::runtime_error);
}


}  // namespace
