// Text from outside: lossy UTF-8 repair and URL percent-decoding.
#include "text/percent.h"
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs tables of byte strings through UTF-8 repair, validation, single-sequence decoding and
// percent-decoding. Input and expected output are byte strings, since many are deliberately not
// valid text. The repair table feeds two tests, which ties the validator to the repairer: text is
// valid exactly when repair leaves it unchanged.
struct TextCase {
    std::string in;
    std::string out;
};

// The value printer escapes bytes that are not text, so a failing case stays readable.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.in);
}

// U+FFFD, the replacement character, in UTF-8.
const std::string R = "\xEF\xBF\xBD";

class LossyUtf8 : public ::testing::TestWithParam<TextCase> {};

TEST_P(LossyUtf8, ReplacesEachMaximalIllFormedSubsequence) {
    EXPECT_EQ(text::lossy_utf8(GetParam().in), GetParam().out);
}

TEST_P(LossyUtf8, IsValidExactlyWhenNothingIsReplaced) {
    EXPECT_EQ(text::valid_utf8(GetParam().in), GetParam().out == GetParam().in);
}

// A cut-off but so far correct start is replaced as a whole: E2 86 gives one mark. E0 80 AF gives
// three, because 80 may not follow E0 and so each byte stands alone as a fault.
INSTANTIATE_TEST_SUITE_P(
    Table, LossyUtf8,
    ::testing::Values(TextCase{"/home/a/b", "/home/a/b"}, TextCase{"", ""},
                      TextCase{"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xA4",
                               "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xA4"},
                      TextCase{"a\x80z", "a" + R + "z"}, TextCase{"a\xFFz", "a" + R + "z"},
                      TextCase{"\xC0\xAF", R + R},                  // overlong
                      TextCase{"\xE0\x80\xAF", R + R + R},          // overlong, three bytes
                      TextCase{"\xED\xA0\x80", R + R + R},          // surrogate
                      TextCase{"\xE2\x86", R},                      // truncated at the end
                      TextCase{"\xE2\x86z", R + "z"},               // truncated before ASCII
                      TextCase{"\xF0\x9F\x8Ez", R + "z"},           // four bytes, one missing
                      TextCase{"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
                      TextCase{"\xFE\xFF", R + R}));

struct SequenceCase {
    std::string bytes;
    std::size_t length;  // 0: no well-formed sequence starts there
    char32_t code_point;
};

void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.bytes);
}

class Utf8Sequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(Utf8Sequence, DecodesOneWellFormedSequence) {
    char32_t code_point = 0;
    EXPECT_EQ(text::utf8_sequence(GetParam().bytes, 0, code_point), GetParam().length);
    // With length 0 nothing is asserted about the code point.
    if (GetParam().length != 0) {
        EXPECT_EQ(code_point, GetParam().code_point);
    }
}

// The "x" after C2 A0 must not be counted: only the sequence at the offset is measured.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Sequence,
    ::testing::Values(SequenceCase{"a", 1, U'a'}, SequenceCase{"\xC2\xA0x", 2, 0xA0},
                      SequenceCase{"\xE3\x80\x80", 3, 0x3000},
                      SequenceCase{"\xF0\x9F\x8E\xA4", 4, 0x1F3A4},
                      SequenceCase{"\xC0\xA0", 0, 0}, SequenceCase{"\xED\xA0\x80", 0, 0},
                      SequenceCase{"\xE3\x80", 0, 0}, SequenceCase{"\x80", 0, 0}));

class PercentDecode : public ::testing::TestWithParam<TextCase> {};

TEST_P(PercentDecode, DecodesEscapesAndKeepsBrokenOnes) {
    EXPECT_EQ(text::percent_decode(GetParam().in), GetParam().out);
}

// A broken escape is kept and reading goes on right after its percent sign, so "%%41" keeps the
// first "%" and decodes "%41" to "A". Hex digits may be in either case.
INSTANTIATE_TEST_SUITE_P(Table, PercentDecode,
                         ::testing::Values(TextCase{"a%20b", "a b"}, TextCase{"%2F%2f", "//"},
                                           TextCase{"caf%C3%A9", "caf\xC3\xA9"},
                                           TextCase{"%FF", "\xFF"},  // bytes, not text
                                           TextCase{"100%", "100%"}, TextCase{"%4", "%4"},
                                           TextCase{"%zz1", "%zz1"}, TextCase{"%%41", "%A"},
                                           TextCase{"a+b", "a+b"},  // "+" is the form's, not URL's
                                           TextCase{"%00", std::string(1, '\0')}));

}  // namespace
