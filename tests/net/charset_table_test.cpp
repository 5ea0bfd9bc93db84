// The charsets the client reads replies in, opened through the ICU data the
// program ships: on Windows a data library holding the converters and their
// alias table only (scripts/icu-data-windows.sh). The converters expected are
// those ICU's whole data opens: the Linux build runs these tests over Debian's
// full libicudata, the Windows build under wine over the cut-down one.

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "net/icu_charset.h"

namespace {

using brinmoor::net::canonical_charset;

struct Named {
    const char* name;
    const char* converter;  // nullptr: ICU has no converter of that name
};

// Content-Type charset names the client's tests send, and the other names a
// Japanese terminal may give its charset.
const Named content_type_names[] = {
    {"UTF-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"Shift_JIS", "ibm-943_P15A-2003"},
    {"shift_jis", "ibm-943_P15A-2003"},
    {"sjis", "ibm-943_P15A-2003"},
    {"MS_Kanji", "ibm-943_P15A-2003"},
    {"windows-31j", "ibm-943_P15A-2003"},
    {"cp932", "ibm-943_P15A-2003"},
    {"EUC-JP", "euc-jp-2007"},
    {"euc-jp", "euc-jp-2007"},
    {"eucjp", "euc-jp-2007"},
    {"ISO-2022-JP", "ISO_2022,locale=ja,version=0"},
    {"ISO-8859-1", "ISO-8859-1"},
    {"latin1", "ISO-8859-1"},
    {"us-ascii", "US-ASCII"},
    {"windows-1252", "ibm-5348_P100-1997"},
    {"utf-16", "UTF-16"},
    {"utf-16le", "UTF-16LE"},
    {"UTF-16BE", "UTF-16BE"},
    {"no-such-charset", nullptr},
    {"x-unknown", nullptr},
    {"klingon", nullptr},
};

// Every name ICU's charset detector can return. The four EBCDIC ones name no
// converter, so the client repairs such a text as UTF-8, with either data.
const Named detector_names[] = {
    {"UTF-8", "UTF-8"},
    {"UTF-16BE", "UTF-16BE"},
    {"UTF-16LE", "UTF-16LE"},
    {"UTF-32BE", "UTF-32BE"},
    {"UTF-32LE", "UTF-32LE"},
    {"ISO-8859-1", "ISO-8859-1"},
    {"ISO-8859-2", "ibm-912_P100-1995"},
    {"ISO-8859-5", "ibm-915_P100-1995"},
    {"ISO-8859-6", "ibm-1089_P100-1995"},
    {"ISO-8859-7", "ibm-9005_X110-2007"},
    {"ISO-8859-8-I", "ibm-5012_P100-1999"},
    {"ISO-8859-8", "ibm-5012_P100-1999"},
    {"windows-1251", "ibm-5347_P100-1998"},
    {"windows-1256", "ibm-9448_X100-2005"},
    {"KOI8-R", "ibm-878_P100-1996"},
    {"ISO-8859-9", "ibm-920_P100-1995"},
    {"Shift_JIS", "ibm-943_P15A-2003"},
    {"GB18030", "gb18030"},
    {"EUC-JP", "euc-jp-2007"},
    {"EUC-KR", "ibm-970_P110_P110-2006_U2"},
    {"Big5", "windows-950-2000"},
    {"ISO-2022-JP", "ISO_2022,locale=ja,version=0"},
    {"ISO-2022-KR", "ISO_2022,locale=ko,version=0"},
    {"ISO-2022-CN", "ISO_2022,locale=zh,version=0"},
    {"IBM424_rtl", nullptr},
    {"IBM424_ltr", nullptr},
    {"IBM420_rtl", nullptr},
    {"IBM420_ltr", nullptr},
};

// The converters in ICU 72's data (ucnv_countAvailable over the whole data).
constexpr int converters_in_icu_data = 232;

std::optional<std::string> expected(const Named& row) {
    if (row.converter == nullptr) return std::nullopt;
    return std::string(row.converter);
}

TEST(CharsetTable, ContentTypeNamesOpenTheirConverters) {
    for (const auto& row : content_type_names) {
        EXPECT_EQ(canonical_charset(row.name), expected(row)) << row.name;
    }
}

// An alias may name another converter first (ICU's default standard takes
// "ibm-943" for the IBM mapping), but every one opens some converter.
TEST(CharsetTable, EveryAliasOfThoseConvertersOpens) {
    for (const auto& row : content_type_names) {
        if (row.converter == nullptr) continue;
        UErrorCode err = U_ZERO_ERROR;
        const int count = ucnv_countAliases(row.converter, &err);
        ASSERT_TRUE(U_SUCCESS(err)) << row.converter << ": " << u_errorName(err);
        EXPECT_GT(count, 0) << row.converter;
        for (int i = 0; i < count; ++i) {
            const char* alias = ucnv_getAlias(row.converter, static_cast<uint16_t>(i), &err);
            ASSERT_TRUE(U_SUCCESS(err) && alias != nullptr) << row.converter << " alias " << i;
            EXPECT_TRUE(canonical_charset(alias).has_value()) << alias;
        }
    }
}

TEST(CharsetTable, DetectorNamesAreTheTableAndOpenTheirConverters) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&err),
                                                                         ucsdet_close);
    ASSERT_TRUE(U_SUCCESS(err)) << u_errorName(err);
    std::unique_ptr<UEnumeration, decltype(&uenum_close)> names(
        ucsdet_getAllDetectableCharsets(detector.get(), &err), uenum_close);
    ASSERT_TRUE(U_SUCCESS(err)) << u_errorName(err);
    std::set<std::string> detectable;
    while (const char* name = uenum_next(names.get(), nullptr, &err)) detectable.insert(name);
    ASSERT_TRUE(U_SUCCESS(err)) << u_errorName(err);

    std::set<std::string> in_table;
    for (const auto& row : detector_names) {
        in_table.insert(row.name);
        EXPECT_EQ(canonical_charset(row.name), expected(row)) << row.name;
    }
    EXPECT_EQ(detectable, in_table);
}

TEST(CharsetTable, EveryConverterOfTheDataOpens) {
    const int available = ucnv_countAvailable();
    EXPECT_EQ(available, converters_in_icu_data);
    for (int i = 0; i < available; ++i) {
        const char* name = ucnv_getAvailableName(i);
        ASSERT_NE(name, nullptr) << i;
        EXPECT_TRUE(canonical_charset(name).has_value()) << name;
    }
}

TEST(CharsetTable, JapaneseCharsetsReadTheirText) {
    const std::string touroku = "\xE7\x99\xBB\xE9\x8C\xB2";  // 登録
    const struct {
        const char* name;
        std::string bytes;
    } samples[] = {
        {"Shift_JIS", "\x93\x6F\x98\x5E"},
        {"EUC-JP", "\xC5\xD0\xCF\xBF"},
        {"ISO-2022-JP", "\x1B$BEPO?\x1B(B"},
    };
    for (const auto& sample : samples) {
        const auto canonical = canonical_charset(sample.name);
        ASSERT_TRUE(canonical.has_value()) << sample.name;
        EXPECT_EQ(brinmoor::net::icu_to_utf8(*canonical, sample.bytes), touroku) << sample.name;
    }
}

}  // namespace
