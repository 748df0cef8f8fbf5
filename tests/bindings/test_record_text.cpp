// The printed forms of script records read as the interpreter writes the same Python values.
#include "bindings/record_text.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using movrane_swig::instrument_path_text;
using movrane_swig::object_property_text;
using movrane_swig::property_value_text;
using movrane_swig::python_real;
using movrane_swig::python_str;

// Compares the text that the record printing functions build with literal strings in the form of
// Python's repr. Two tables drive the checks of single reals and strings, whose rules come back in
// the later tests: property_value_text applies them to the kind of value held,
// object_property_text to key and value, and instrument_path_text to a whole record. The tests
// share nothing but constant tables and two small builders, so they can run in any order.
struct RealCase {
    double value;
    const char* text;  // repr() of the float in the interpreter
};

// The positional range is [1e-4, 1e16): both limits and the values just outside them.
const RealCase kRealCases[] = {
    {0.0, "0.0"},
    {-0.0, "-0.0"},
    {1.0, "1.0"},
    {-2.5, "-2.5"},
    {100.0, "100.0"},
    {0.1, "0.1"},
    {0.30000000000000004, "0.30000000000000004"},
    {3.141592653589793, "3.141592653589793"},
    {123.456, "123.456"},
    {1e-4, "0.0001"},
    {0.00012345, "0.00012345"},
    {9.999e-5, "9.999e-05"},
    {1e-5, "1e-05"},
    {-1e-7, "-1e-07"},
    {1e15, "1000000000000000.0"},
    {9999999999999998.0, "9999999999999998.0"},
    {1e16, "1e+16"},
    {1e22, "1e+22"},
    {12345678901234567890.0, "1.2345678901234567e+19"},
    {1.5e300, "1.5e+300"},
    {1.7976931348623157e308, "1.7976931348623157e+308"},
    {5e-324, "5e-324"},
    {std::numeric_limits<double>::infinity(), "inf"},
    {-std::numeric_limits<double>::infinity(), "-inf"},
    {std::numeric_limits<double>::quiet_NaN(), "nan"},
};

TEST(RecordText, RealsAsTheInterpreterWritesThem) {
    for (const RealCase& c : kRealCases)
        EXPECT_EQ(python_real(c.value), c.text) << "value " << c.text;
}

// The input is a std::string because a row may contain a NUL byte, which would end a C string
// early; such rows pass their length explicitly.
struct StrCase {
    std::string text;
    const char* shown;  // repr() of the str the module makes of text
};

const std::vector<StrCase> kStrCases = {
    {"", "''"},
    {"height", "'height'"},
    {"it's", "\"it's\""},
    {"say \"x\"", "'say \"x\"'"},
    {"both ' and \"", "'both \\' and \"'"},
    {"tab\there\nnl\rcr", "'tab\\there\\nnl\\rcr'"},
    {"back\\slash", "'back\\\\slash'"},
    {std::string("\x01\x1f\x20\x7e\x7f", 5), "'\\x01\\x1f ~\\x7f'"},
    {std::string("nul\0byte", 8), "'nul\\x00byte'"},
    // Printable characters beyond ASCII stay; U+0080..U+00A0 and U+00AD do not print.
    {"\xc3\x9cn\xc3\xaf"
     "code \xe6\x97\xa5 \xf0\x9f\x98\x80",
     "'\xc3\x9cn\xc3\xaf"
     "code \xe6\x97\xa5 \xf0\x9f\x98\x80'"},
    {"\xc2\x80\xc2\x9f\xc2\xa0\xc2\xa1\xc2\xad", "'\\x80\\x9f\\xa0\xc2\xa1\\xad'"},
    // Bytes that are no UTF-8 become the surrogates of the module's decoding.
    {"\xff", "'\\udcff'"},
    {"\xc0\x80", "'\\udcc0\\udc80'"},
    {"\xed\xa0\x80", "'\\udced\\udca0\\udc80'"},
    {"\xe6\x97", "'\\udce6\\udc97'"},
    {"\xf4\x8f\xbf\xbf", "'\xf4\x8f\xbf\xbf'"},
    {"\xf4\x90\x80\x80", "'\\udcf4\\udc90\\udc80\\udc80'"},
    {"a\xe6\x97\xa5\x80z", "'a\xe6\x97\xa5\\udc80z'"},
};

TEST(RecordText, StringsAsTheInterpreterWritesThem) {
    for (const StrCase& c : kStrCases)
        EXPECT_EQ(python_str(c.text), c.shown) << "text " << c.shown;
}

TEST(RecordText, EachKindOfPropertyValue) {
    // The casts choose the variant's alternative, and with it the form: t_real(2) prints 2.0,
    // t_int(7) prints 7 and the string prints '7'. A vector of one element keeps the comma of a
    // Python tuple.
    const struct {
        std::variant<t_real, t_vec, t_int, std::string> value;
        const char* text;
    } cases[] = {
        {t_real(0.5), "0.5"},
        {t_real(2), "2.0"},
        {numx::create<t_vec>({1, 2.5, -3}), "(1.0, 2.5, -3.0)"},
        {numx::create<t_vec>({4}), "(4.0,)"},
        {t_vec{}, "()"},
        {t_int(7), "7"},
        {t_int(-2147483647 - 1), "-2147483648"},
        {std::string("box 1"), "'box 1'"},
        {std::string("7"), "'7'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(property_value_text(c.value), c.text) << c.text;
}

TEST(RecordText, PropertyShowsKeyAndValue) {
    EXPECT_EQ(object_property_text(ObjectProperty{}), "ObjectProperty(key='', value=0.0)");
    EXPECT_EQ(object_property_text(ObjectProperty{"pos", numx::create<t_vec>({0.5, 0, 1})}),
              "ObjectProperty(key='pos', value=(0.5, 0.0, 1.0))");
    // Key and value choose their quotes separately: the key holds a single quote and gets double
    // ones, the value the reverse.
    EXPECT_EQ(object_property_text(ObjectProperty{"it's", std::string("a\"b")}),
              "ObjectProperty(key=\"it's\", value='a\"b')");
}

t_vec2 pixel(t_real x, t_real y) {
    t_vec2 v;
    v[0] = x;
    v[1] = y;
    return v;
}

// Values start at 10, so an index cannot be mistaken for its position; 500 of them end at 509.
std::vector<std::size_t> first_indices(std::size_t n) {
    std::vector<std::size_t> indices(n);
    for (std::size_t i = 0; i < n; ++i)
        indices[i] = 10 + i;
    return indices;
}

TEST(RecordText, PathShowsEveryFieldInOrder) {
    EXPECT_EQ(instrument_path_text(InstrumentPath{}),
              "InstrumentPath(ok=False, vec_i=(0.0, 0.0) px, vec_f=(0.0, 0.0) px, is_direct=False, is_linear_i=True, "
              "is_linear_f=True, voronoi_indices=[], param_i=0.0, param_f=1.0)");

    // Every field away from its default and distinct from the others, so that a swap shows.
    InstrumentPath path;
    path.ok = true;
    path.vec_i = pixel(12.5, 40);
    // 1e-5 lies below the positional range, so coordinates must follow the same exponent rule as
    // single reals.
    path.vec_f = pixel(-3, 1e-5);
    path.is_direct = true;
    path.is_linear_i = false;
    path.is_linear_f = true;
    // Unsorted on purpose: the indices must appear in path order.
    path.voronoi_indices = {7, 3, 42};
    path.param_i = 0.25;
    path.param_f = 0.75;
    EXPECT_EQ(instrument_path_text(path),
              "InstrumentPath(ok=True, vec_i=(12.5, 40.0) px, vec_f=(-3.0, 1e-05) px, is_direct=True, "
              "is_linear_i=False, is_linear_f=True, voronoi_indices=[7, 3, 42], param_i=0.25, param_f=0.75)");
}

TEST(RecordText, LongPathsShowTheEndsOfTheirIndices) {
    // Up to 12 indices are listed in full. From 13 on, the first six and last three remain,
    // followed by the count: 13 indices leave out 16 to 19.
    const struct {
        std::size_t count;
        const char* shown;
    } cases[] = {
        {1, "[10]"},
        {12, "[10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21]"},
        {13, "[10, 11, 12, 13, 14, 15, ..., 20, 21, 22] (13 vertices)"},
        {500, "[10, 11, 12, 13, 14, 15, ..., 507, 508, 509] (500 vertices)"},
    };
    for (const auto& c : cases) {
        InstrumentPath path;
        path.voronoi_indices = first_indices(c.count);
        const std::string text = instrument_path_text(path);
        // Including the next field's name pins the end of the list, so a vertex count wrongly
        // added to a short list would fail.
        EXPECT_NE(text.find(std::string("voronoi_indices=") + c.shown + ", param_i"), std::string::npos)
            << c.count << ": " << text;
    }
}

}  // namespace
