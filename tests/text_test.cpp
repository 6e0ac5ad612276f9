/*
 * Checks how text is cut, trimmed, converted between UTF-8 and GBK, escaped and put into messages,
 * and how host and token settings are validated. Where many inputs share one rule, a table of
 * named cases feeds a single parameterized test, so a new edge case is usually one more row. GBK
 * results depend on the system's converter, so those rows carry an expected text for each platform
 * and kWindows picks one. The settings checks return an error text or nothing, which is why a
 * false result there means that the value was accepted. One test changes the process environment,
 * which all tests share, and restores it before its first assertion on the values read.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/named_cases.h"
#include "text/bytes.h"
#include "text/escape.h"
#include "text/gbk.h"
#include "text/messages.h"
#include "text/settings.h"

namespace ovrindle {
namespace {

using testing_support::PrintTo;

struct CutCase {
  const char* name;
  const char* text;
  // Position of the first byte, counted from 1. A start below 1 moves up to 1 without shortening
  // the count: (0, 3) on "abcdef" gives "abc", not "ab".
  long long p;
  // How many bytes to take. Zero or less gives an empty text, and a count past the end stops
  // there: (5, 10) on "abcdef" gives "ef".
  long long n;
  const char* want;
};

class CutBytesTest : public testing::TestWithParam<CutCase> {};

TEST_P(CutBytesTest, TakesWhatExists) {
  const CutCase& c = GetParam();
  EXPECT_EQ(CutBytes(c.text, c.p, c.n), c.want);
}

// HugeCount does not fit in 32 bits, so arithmetic narrowed to int would break that row.
INSTANTIATE_TEST_SUITE_P(Edges, CutBytesTest,
                         testing::Values(CutCase{"Middle", "abcdef", 2, 3, "bcd"},
                                         CutCase{"ZeroCount", "abcdef", 2, 0, ""},
                                         CutCase{"NegativeCount", "abcdef", 2, -4, ""},
                                         CutCase{"StartBeforeFirst", "abcdef", 0, 3, "abc"},
                                         CutCase{"StartFarBeforeFirst", "abcdef", -9, 2, "ab"},
                                         CutCase{"BeyondEnd", "abcdef", 5, 10, "ef"},
                                         CutCase{"StartAfterEnd", "abcdef", 7, 1, ""},
                                         CutCase{"LastByte", "abcdef", 6, 1, "f"},
                                         CutCase{"EmptyText", "", 1, 5, ""},
                                         CutCase{"HugeCount", "abc", 1, 0x7fffffffffffLL, "abc"}),
                         testing_support::CaseName());

TEST(CutRange, FromTo) {
  // Positions count from 1 and both ends are included: the fourth to the seventh byte are the
  // digits 3 to 6.
  EXPECT_EQ(CutRange("0123456789", 4, 7), "3456");
  EXPECT_EQ(CutRange("0123456789", 7, 6), "");  // b < a: nothing
  EXPECT_EQ(CutRange("0123456789", 11, 20), "");
  EXPECT_EQ(CutRange("0123456789", 9, 20), "89");
  // The end stays at 2 when the start moves up to 1. Turning the range into a count first would
  // give 2 - (-2) + 1 = 5 bytes from CutBytes.
  EXPECT_EQ(CutRange("0123456789", -2, 2), "01");
  EXPECT_EQ(CutRange("0123456789", 5, 5), "4");
}

TEST(TrimBytes, RemovesBytesUpTo32AtBothEnds) {
  EXPECT_EQ(TrimBytes(" \t\r\n\x01 a b \x1f "), "a b");
  EXPECT_EQ(TrimBytes("   "), "");
  EXPECT_EQ(TrimBytes(""), "");
  // 0x81 starts a GBK character and is kept, although signed char reads it as negative.
  EXPECT_EQ(TrimBytes(" \x81\x40 "), "\x81\x40");
  // 0x7F is a control character too, but it lies above 32 and stays.
  EXPECT_EQ(TrimBytes("\x7f"), "\x7f");
}

TEST(Gbk, RoundTripsChinese) {
  const std::string gbk = Gbk("手机 包邮");
  EXPECT_EQ(gbk, "\xCA\xD6\xBB\xFA \xB0\xFC\xD3\xCA");
  EXPECT_EQ(GbkToUtf8(gbk), "手机 包邮");
  EXPECT_TRUE(IsValidGbk(gbk));
}

TEST(Gbk, InvalidBytesShowAsReplacementCharacters) {
  // A lone lead byte at the end (a title cut inside a character) and a byte GBK never uses.
  EXPECT_EQ(GbkToUtf8("ab\xCA"), "ab\xEF\xBF\xBD");
  EXPECT_EQ(GbkToUtf8("\xFF"
                      "x"),
            "\xEF\xBF\xBDx");
  // Only the cut character is lost; the whole one before it still converts.
  EXPECT_EQ(GbkToUtf8("\xCA\xD6\xCA"), "手\xEF\xBF\xBD");
  EXPECT_FALSE(IsValidGbk("ab\xCA"));
}

TEST(Gbk, LongTextCrossesTheConversionBuffer) {
  std::string utf8;
  // One round is 9 bytes in UTF-8 and 6 in GBK, so 45,000 bytes go in and 30,000 come out. A
  // character dropped or doubled between two chunks would change the size or the round trip.
  for (int i = 0; i < 5000; ++i) utf8 += "淘宝客";
  const auto gbk = Utf8ToGbk(utf8);
  ASSERT_TRUE(gbk.has_value());
  EXPECT_EQ(gbk->size(), 5000u * 6);
  EXPECT_EQ(GbkToUtf8(*gbk), utf8);
}

// Encoding is strict where decoding is lenient: GbkToUtf8 puts in replacement characters, while
// Utf8ToGbk gives no value at all, both for characters that GBK lacks and for broken UTF-8.
TEST(Gbk, TextWithoutGbkFormIsRefused) {
  EXPECT_FALSE(Utf8ToGbk("emoji \xF0\x9F\x98\x80").has_value());
  EXPECT_FALSE(Utf8ToGbk("bad \xC3").has_value());
  EXPECT_EQ(Utf8ToGbk("plain"), "plain");
}

TEST(Messages, TotalCountsInDecimalDigits) {
  EXPECT_EQ(TotalText(0), "总共获取 0 条数据");
  EXPECT_EQ(TotalText(3), "总共获取 3 条数据");
  EXPECT_EQ(TotalText(4000), "总共获取 4000 条数据");
  // The largest unsigned 64-bit number; passing through a signed type would print -1.
  EXPECT_EQ(TotalText(18446744073709551615u), "总共获取 18446744073709551615 条数据");
}

TEST(Messages, TextsHaveGbkForms) {
  // The command writes them as they are; a GBK console or box shows them converted.
  for (const std::string& text : {std::string(kNoDataText), TotalText(40)}) {
    const auto gbk = Utf8ToGbk(text);
    ASSERT_TRUE(gbk) << text;
    EXPECT_EQ(GbkToUtf8(*gbk), text);
  }
}

TEST(Escape, HexDigitsInEitherCase) {
  std::string out;
  for (unsigned char byte : {0x00, 0x0A, 0x7F, 0xAB, 0xFF}) AppendHex(out, byte);
  EXPECT_EQ(out, "000A7FABFF");
  // AppendHex adds to what is there, so the first digits must go before the second check.
  out.clear();
  for (unsigned char byte : {0x0A, 0xAB, 0xFF}) AppendHex(out, byte, HexDigits::kLower);
  EXPECT_EQ(out, "0aabff");
}

TEST(Escape, PercentEncodesTheChosenBytes) {
  EXPECT_EQ(PercentEncode("a&b c\xCA", [](unsigned char b) { return b == '&' || b >= 0x80; }),
            "a%26b c%CA");
  // The length keeps the leading NUL in the string. Even the letter z is escaped, since this form
  // spares no byte.
  EXPECT_EQ(PercentEncodeAll(std::string("\x00\x1F\xFFz", 4)), "%00%1F%FF%7A");
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  // The round trip holds for '+' and '%' too, because they are encoded as %2B and %25 and never
  // reach the decoder bare.
  EXPECT_EQ(PercentDecode(PercentEncodeAll(every_byte)), every_byte);
}

struct DecodeCase {
  const char* name;
  const char* text;
  // A std::string, because the NulByte row expects a NUL in the middle.
  std::string want;
};

class PercentDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecodeTest, Decodes) {
  EXPECT_EQ(PercentDecode(GetParam().text), GetParam().want);
}

// Decoding is a single pass: in "%2541" the %25 becomes '%', and the "41" after it is not joined
// to it again. An escape that is cut short or has a digit that is not hex stays as written.
INSTANTIATE_TEST_SUITE_P(
    Texts, PercentDecodeTest,
    testing::Values(
        DecodeCase{"Plain", "abc", "abc"},
        DecodeCase{"UpperDigits", "%CA%D6%BB%FA", "\xCA\xD6\xBB\xFA"},
        DecodeCase{"LowerDigits", "%ca%d6", "\xCA\xD6"}, DecodeCase{"PlusIsSpace", "a+b", "a b"},
        DecodeCase{"EscapedPlusStays", "a%2Bb", "a+b"}, DecodeCase{"DecodedOnce", "%2541", "%41"},
        DecodeCase{"NulByte", "a%00b", std::string("a\0b", 3)},
        DecodeCase{"PercentAtEnd", "100%", "100%"}, DecodeCase{"OneDigitAtEnd", "%4", "%4"},
        DecodeCase{"EscapeAtEnd", "x%41", "xA"}, DecodeCase{"NotHex", "%zz%4g", "%zz%4g"}),
    testing_support::CaseName());

// The same bytes through glibc's CP936 (Linux) and the Windows code page 936. They agree
// on GBK proper, on 0x80 as the euro sign and on 0xFF and bad trail bytes being invalid.
// They disagree on the user-defined areas and the cells GBK leaves to private use: glibc
// refuses them (one replacement character per byte it stops at), Windows reads them as
// private-use characters.
struct CodePageCase {
  const char* name;
  std::string gbk;
  std::string linux_utf8;
  std::string windows_utf8;
};

class CodePageTest : public testing::TestWithParam<CodePageCase> {};

#ifdef _WIN32
// A constant instead of #ifdef inside the tests, so both platforms' expectations are compiled
// everywhere.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

TEST_P(CodePageTest, DecodesAsTheSystemDoes) {
  const CodePageCase& c = GetParam();
  const std::string& want = kWindows ? c.windows_utf8 : c.linux_utf8;
  EXPECT_EQ(GbkToUtf8(c.gbk), want);
  // What decodes without a replacement character encodes back to the same bytes.
  if (want.find("\xEF\xBF\xBD") == std::string::npos) {
    EXPECT_TRUE(IsValidGbk(c.gbk));
    EXPECT_EQ(Utf8ToGbk(want), c.gbk);
  } else {
    // IsValidGbk has to agree with GbkToUtf8: bytes that decode with a replacement character are
    // not valid.
    EXPECT_FALSE(IsValidGbk(c.gbk));
  }
}

const std::string kBad = "\xEF\xBF\xBD";

// After a refused byte, decoding goes on with the very next one. So 81 3F gives one replacement
// and "?", and on Linux AA A1 gives two, because A1 is then refused as well.
INSTANTIATE_TEST_SUITE_P(
    Bytes, CodePageTest,
    testing::Values(CodePageCase{"Euro", "\x80", "\u20AC", "\u20AC"},
                    CodePageCase{"MiddleDot", "\xA1\xA4", "\u00B7", "\u00B7"},
                    CodePageCase{"GbkExtension", "\x81\x40", "\u4E02", "\u4E02"},
                    CodePageCase{"SmallRomanOne", "\xA2\xA1", "\u2170", "\u2170"},
                    CodePageCase{"VerticalForm", "\xA6\xE0", "\uFE35", "\uFE35"},
                    CodePageCase{"ByteFF", "\xFF", kBad, kBad},
                    CodePageCase{"TrailBelow40", "\x81\x3F", kBad + "?", kBad + "?"},
                    CodePageCase{"Trail7F", "\x81\x7F", kBad + "\x7F", kBad + "\x7F"},
                    CodePageCase{"UserDefinedAAA1", "\xAA\xA1", kBad + kBad, "\uE000"},
                    CodePageCase{"UserDefinedFEFE", "\xFE\xFE", kBad + kBad, "\uE4C5"},
                    CodePageCase{"UserDefinedA140", "\xA1\x40", kBad + "@", "\uE4C6"},
                    CodePageCase{"PrivateUseFE50", "\xFE\x50", kBad + "P", "\uE815"},
                    CodePageCase{"PrivateUseD7FA", "\xD7\xFA", kBad + kBad, "\uE810"}),
    testing_support::CaseName());

TEST(CodePage, CharactersOnlyWindowsEncodes) {
  // The first user-defined character, and the private-use character Windows gives 0xFF.
  EXPECT_EQ(Utf8ToGbk("\uE000"), kWindows ? std::optional<std::string>("\xAA\xA1") : std::nullopt);
  // Encoding is not the mirror of decoding here: Windows turns U+F8F5 into FF, yet the ByteFF row
  // shows FF decoding to a replacement character.
  EXPECT_EQ(Utf8ToGbk("\uF8F5"), kWindows ? std::optional<std::string>("\xFF") : std::nullopt);
  // Neither has a form for the katakana middle dot or the tilde operator.
  EXPECT_FALSE(Utf8ToGbk("\u30FB").has_value());
  // Look-alikes are refused, not swapped: the MiddleDot row ties A1 A4 to U+00B7, and U+30FB does
  // not fall back to it.
  EXPECT_FALSE(Utf8ToGbk("\u223C").has_value());
}

struct HostCase {
  const char* name;
  const char* value;
  bool good;
};

class HostTest : public testing::TestWithParam<HostCase> {};

TEST_P(HostTest, Validates) {
  const HostCase& c = GetParam();
  const auto error = CheckHost("ClickHost", c.value);
  EXPECT_EQ(!error.has_value(), c.good) << (error ? *error : "accepted");
  if (error) {
    // The message must name the setting, so that the user knows which value to correct.
    EXPECT_NE(error->find("ClickHost"), std::string::npos) << *error;
  }
}

// A value is a host with an optional port from 1 to 65535, without scheme, path or query. Dotted
// numbers must form a full IPv4 address, so "1.2.3" is refused and not taken for a name.
INSTANTIATE_TEST_SUITE_P(
    Values, HostTest,
    testing::Values(
        HostCase{"Name", "s.click.taobao.com", true},
        HostCase{"NameWithPort", "u.alimama.com:8080", true},
        HostCase{"Loopback", "127.0.0.1:43211", true}, HostCase{"SingleLabel", "localhost", true},
        HostCase{"Hyphen", "a-b.example", true}, HostCase{"Empty", "", false},
        HostCase{"Scheme", "http://u.alimama.com", false},
        HostCase{"Slash", "u.alimama.com/spreader", false},
        HostCase{"Space", "u alimama.com", false}, HostCase{"PortZero", "127.0.0.1:0", false},
        HostCase{"PortTooBig", "127.0.0.1:65536", false},
        HostCase{"PortNotNumber", "127.0.0.1:http", false},
        HostCase{"EmptyPort", "127.0.0.1:", false}, HostCase{"BadIpv4", "300.1.1.1", false},
        HostCase{"ShortIpv4", "1.2.3", false}, HostCase{"EmptyLabel", "a..b", false},
        HostCase{"LeadingHyphen", "-a.com", false}, HostCase{"ControlByte", "a\x01.com", false},
        HostCase{"Query", "a.com?x=1", false}),
    testing_support::CaseName());

TEST(Settings, TokenIsThirteenLowercaseHexDigits) {
  EXPECT_FALSE(CheckAuctionCodeToken("AuctionCodeToken", "0123456789abc"));
  // Twelve digits, then fourteen, then capitals, then a letter past f: each breaks one part of the
  // rule.
  EXPECT_TRUE(CheckAuctionCodeToken("AuctionCodeToken", "0123456789ab"));
  EXPECT_TRUE(CheckAuctionCodeToken("AuctionCodeToken", "0123456789abcd"));
  EXPECT_TRUE(CheckAuctionCodeToken("AuctionCodeToken", "0123456789ABC"));
  EXPECT_TRUE(CheckAuctionCodeToken("AuctionCodeToken", "0123456789abg"));
  // Control bytes in a refused value show as escapes.
  const auto control = CheckAuctionCodeToken("AuctionCodeToken", "a\tb\x7f");
  ASSERT_TRUE(control);
  // The tab shows as \x09 and the byte 7F as \x7F, with capital hex digits; the printable letters
  // stay.
  EXPECT_NE(control->find("\"a\\x09b\\x7F\""), std::string::npos) << *control;
  const auto error = CheckAuctionCodeToken("AuctionCodeToken", "x");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("AuctionCodeToken"), std::string::npos);
}

TEST(Settings, DefaultsAreValidAndEnvironmentOverrides) {
  EXPECT_FALSE(CheckSettings(Settings{})) << *CheckSettings(Settings{});
  setenv("OVRINDLE_AFFILIATE_HOST", "127.0.0.1:9", 1);
  // Reading does not validate: the bad token is taken over as it is, and only CheckSettings below
  // refuses it.
  setenv("OVRINDLE_AUCTION_CODE_TOKEN", "bad", 1);
  const Settings s = SettingsFromEnvironment();
  // Unset before any assertion, since a failed ASSERT_TRUE would leave the test early and the
  // values would leak into later ones. The Settings object must therefore hold its own copies.
  unsetenv("OVRINDLE_AFFILIATE_HOST");
  unsetenv("OVRINDLE_AUCTION_CODE_TOKEN");
  EXPECT_EQ(s.AffiliateHost, "127.0.0.1:9");
  EXPECT_EQ(s.ItemHost, "item.taobao.com");
  EXPECT_EQ(s.ClickHost, "s.click.taobao.com");
  const auto error = CheckSettings(s);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("AuctionCodeToken"), std::string::npos);
}

}  // namespace
}  // namespace ovrindle
