// Path exporters and the segment dump: each format against a literal expected file, and the
// failures (no builder, no directory, a full disk) reported rather than taken for success.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "paths/exporters.h"
#include "paths/lines_tool.h"
#include "paths/paths_builder.h"

namespace {

namespace fs = std::filesystem;
constexpr t_real pi = std::numbers::pi;

t_vec2 v2(t_real x, t_real y) {
    t_vec2 v;
    v[0] = x;
    v[1] = y;
    return v;
}

t_vec2 deg2(t_real x, t_real y) { return v2(x / 180. * pi, y / 180. * pi); }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path expected_path(const std::string& name) {
    return fs::path(MOVRANE_SOURCE_DIR) / "tests" / "paths" / "data" / "export" / name;
}

// A fresh directory per test, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::temp_directory_path() / ("movrane_export_" + std::string(info->test_suite_name()) + "_" +
                                             info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    ~ScratchDir() { fs::remove_all(m_dir); }
    fs::path operator/(const std::string& name) const { return m_dir / name; }

private:
    fs::path m_dir;
};

enum class Calc { NONE, KF_DEFAULT, KF_FLIPPED, KI_ANALYSER_MINUS, KI_2662 };

std::unique_ptr<TasCalculator> make_calc(Calc kind) {
    if (kind == Calc::NONE)
        return nullptr;
    auto calc = std::make_unique<TasCalculator>();
    if (kind == Calc::KF_FLIPPED) {
        calc->SetScatteringSenses(false, true, false);
    } else if (kind == Calc::KI_ANALYSER_MINUS) {
        calc->SetKi(1.55);
        calc->SetScatteringSenses(true, true, false);
    } else if (kind == Calc::KI_2662) {
        calc->SetKi(2.662);
    }
    return calc;
}

std::unique_ptr<PathsExporterBase> make_exporter(PathsExporterFormat format, const std::string& file) {
    switch (format) {
        case PathsExporterFormat::RAW: return std::make_unique<PathsExporterRaw>(file);
        case PathsExporterFormat::NOMAD: return std::make_unique<PathsExporterNomad>(file);
        case PathsExporterFormat::NICOS: return std::make_unique<PathsExporterNicos>(file);
    }
    return nullptr;
}

const std::vector<t_vec2> two_deg_vertices{deg2(80, 60), deg2(-12.5, 1. / 3.)};

struct ExportCase {
    const char* expected;
    PathsExporterFormat format;
    Calc calc;
    bool deg;
    std::vector<t_vec2> path;
};

const std::vector<ExportCase> export_cases{
    // kf fixed: header with kfix and flag, numbers right-aligned in 12 characters
    {"raw_kf_deg.txt", PathsExporterFormat::RAW, Calc::KF_DEFAULT, true, two_deg_vertices},
    // ki fixed and no vertices: the header parts only
    {"raw_ki_empty.txt", PathsExporterFormat::RAW, Calc::KI_2662, true, {}},
    // no calculator: the column header first; radians under the "(deg)" labels; %g exponents
    {"raw_nocalc_rad.txt", PathsExporterFormat::RAW, Calc::NONE, false, {v2(1. / 3., 2.5), v2(1e-7, 1234567.)}},
    // the mesh's angles whatever the senses and the fixed wave number
    {"raw_kf_flipped_deg.txt", PathsExporterFormat::RAW, Calc::KF_FLIPPED, true, two_deg_vertices},
    {"raw_ki_analyser_minus_deg.txt", PathsExporterFormat::RAW, Calc::KI_ANALYSER_MINUS, true, two_deg_vertices},
    // left-aligned and padded to 12, the last number too; the senses applied as in the NICOS
    // lines (sample -1 flips a4 here), and the analyser named a6 when ki is fixed
    {"nomad_kf_deg.txt", PathsExporterFormat::NOMAD, Calc::KF_DEFAULT, true, two_deg_vertices},
    {"nomad_kf_flipped_deg.txt", PathsExporterFormat::NOMAD, Calc::KF_FLIPPED, true, two_deg_vertices},
    {"nomad_ki_rad.txt", PathsExporterFormat::NOMAD, Calc::KI_2662, false, {v2(1. / 3., 1234567.)}},
    {"nomad_ki_analyser_minus_deg.txt", PathsExporterFormat::NOMAD, Calc::KI_ANALYSER_MINUS, true, two_deg_vertices},
    {"nomad_nocalc_empty.txt", PathsExporterFormat::NOMAD, Calc::NONE, true, {}},
    {"nomad_nocalc_deg.txt", PathsExporterFormat::NOMAD, Calc::NONE, true, two_deg_vertices},
    // sample sense -1 flips a4, monochromator sense +1 keeps a2
    {"nicos_kf_deg.txt", PathsExporterFormat::NICOS, Calc::KF_DEFAULT, true, two_deg_vertices},
    // ki fixed: analyser motor, air and sense (-1 here, while the monochromator's is +1)
    {"nicos_ki_rad.txt", PathsExporterFormat::NICOS, Calc::KI_ANALYSER_MINUS, false, {v2(1.5, 0.25)}},
    // no calculator: no wave-number line, the kf-mode motors, no sign changes
    {"nicos_nocalc_deg.txt", PathsExporterFormat::NICOS, Calc::NONE, true, two_deg_vertices},
};

}  // namespace

TEST(PathsExporters, FormatsAgainstExpectedFiles) {
    ScratchDir dir;
    for (const ExportCase& c : export_cases) {
        SCOPED_TRACE(c.expected);
        const auto calc = make_calc(c.calc);
        PathsBuilder builder;
        builder.SetTasCalculator(calc.get());
        const std::string out = (dir / c.expected).string();
        const auto exporter = make_exporter(c.format, out);

        ASSERT_TRUE(builder.AcceptExporter(*exporter, c.path, c.deg));
        EXPECT_EQ(read_file(out), read_file(expected_path(c.expected)));
    }
}

// Each export rewrites the whole file: a shorter path leaves nothing of a longer one behind.
TEST(PathsExporters, ExportTruncates) {
    ScratchDir dir;
    TasCalculator calc;
    PathsBuilder builder;
    builder.SetTasCalculator(&calc);
    const std::string out = (dir / "path.txt").string();
    const PathsExporterRaw exporter(out);

    const std::vector<t_vec2> long_path(50, deg2(1, 2));
    ASSERT_TRUE(exporter.Export(&builder, long_path, true));
    ASSERT_TRUE(exporter.Export(&builder, two_deg_vertices, true));
    EXPECT_EQ(read_file(out), read_file(expected_path("raw_kf_deg.txt")));
}

// Comments follow their vertex, in the order added, in every format; the rest of the file is
// the file without them. A comment past the last vertex, or one that would make two lines, is
// refused and nothing is written.
TEST(PathsExporters, VertexCommentsFollowTheirVertex) {
    ScratchDir dir;
    TasCalculator calc;
    PathsBuilder builder;
    builder.SetTasCalculator(&calc);
    struct Format {
        PathsExporterFormat format;
        const char* expected;
        const char* vertex_line;  // how the lines of the vertices begin
    };
    for (const Format& f : {Format{PathsExporterFormat::RAW, "raw_kf_deg.txt", " "},
                            Format{PathsExporterFormat::NOMAD, "nomad_kf_deg.txt", "dr a4 "},
                            Format{PathsExporterFormat::NICOS, "nicos_kf_deg.txt", "maw(stt, "}}) {
        SCOPED_TRACE(f.expected);
        std::istringstream plain(read_file(expected_path(f.expected)));
        const std::vector<std::string> after[] = {{"# point 1", "# then this"}, {"# point 2 of 2: (1, 0, 1, 2 meV)"}};
        std::string want, line;
        std::size_t vertex = 0;
        while (std::getline(plain, line)) {
            want += line + "\n";
            if (line.rfind(f.vertex_line, 0) == 0)
                for (const std::string& comment : after[vertex++])
                    want += comment + "\n";
        }
        ASSERT_EQ(vertex, two_deg_vertices.size());

        const std::string out = (dir / f.expected).string();
        const auto exporter = make_exporter(f.format, out);
        exporter->AddVertexComment(1, "point 2 of 2: (1, 0, 1, 2 meV)");
        exporter->AddVertexComment(0, "point 1");
        exporter->AddVertexComment(0, "then this");
        ASSERT_TRUE(builder.AcceptExporter(*exporter, two_deg_vertices, true));
        EXPECT_EQ(read_file(out), want);

        struct Refused {
            std::size_t vertex;
            const char* text;
        };
        for (const Refused& r : {Refused{2, "past the last vertex"}, Refused{1, "two\nlines"}, Refused{0, "a\rb"}}) {
            SCOPED_TRACE(r.text);
            const std::string refused = (dir / "refused.txt").string();
            const auto bad = make_exporter(f.format, refused);
            bad->AddVertexComment(r.vertex, r.text);
            EXPECT_FALSE(builder.AcceptExporter(*bad, two_deg_vertices, true));
            EXPECT_FALSE(fs::exists(refused));
        }
        const auto on_empty = make_exporter(f.format, (dir / "empty.txt").string());
        on_empty->AddVertexComment(0, "no vertex to follow");
        EXPECT_FALSE(builder.AcceptExporter(*on_empty, {}, true));
    }
}

TEST(PathsExporters, FailuresAreReported) {
    ScratchDir dir;
    TasCalculator calc;
    PathsBuilder builder;
    builder.SetTasCalculator(&calc);
    const std::vector<t_vec2> path(2000, deg2(12.345678, 98.765432));  // more than one buffer

    for (const PathsExporterFormat format :
         {PathsExporterFormat::RAW, PathsExporterFormat::NOMAD, PathsExporterFormat::NICOS}) {
        SCOPED_TRACE(int(format));

        // no builder: nothing is opened
        const std::string untouched = (dir / "untouched.txt").string();
        EXPECT_FALSE(make_exporter(format, untouched)->Export(nullptr, path, true));
        EXPECT_FALSE(fs::exists(untouched));

        // a missing directory, through the builder's visitor entry
        const std::string missing = (dir / "missing" / "path.txt").string();
        EXPECT_FALSE(builder.AcceptExporter(*make_exporter(format, missing), path, true));
        EXPECT_FALSE(fs::exists(missing));

        // the open succeeds, the writes do not; short and long outputs alike
        EXPECT_FALSE(builder.AcceptExporter(*make_exporter(format, "/dev/full"), path, true));
        EXPECT_FALSE(builder.AcceptExporter(*make_exporter(format, "/dev/full"), {}, true));
    }
}

// ----------------------------------------------------------------------------
// segment dump
// ----------------------------------------------------------------------------

namespace {

using t_lines = std::vector<std::pair<t_vec2, t_vec2>>;
using t_regions = std::vector<std::pair<std::size_t, std::size_t>>;

std::pair<t_vec2, t_vec2> seg(t_real x0, t_real y0, t_real x1, t_real y1) { return {v2(x0, y0), v2(x1, y1)}; }

struct DumpCase {
    const char* name;
    t_lines lines;
    t_regions regions;
    std::string expected;
};

const std::string no_groups = "</vertices>\n\n<groups>\n</groups>\n</lines2d>\n";

const std::vector<DumpCase> dump_cases{
    {"no regions", {seg(1, 2, 3, 4)}, {}, "<lines2d>\n<vertices>\n" + no_groups},
    {"a region without segments",
     {},
     {{0, 0}},
     "<lines2d>\n<vertices>\n"
     "\t<!-- contour 0 -->\n"
     "</vertices>\n\n<groups>\n"
     "\t<!-- contour 0 -->\n\t<0>\n\t\t<begin>0</begin>\n\t\t<end>0</end>\n\t</0>\n\n"
     "</groups>\n</lines2d>\n"},
    // segments before the first region (the outer contour) are not dumped; vertex numbers run
    // on across regions, two per segment
    {"regions of 3 and 2 segments",
     {seg(0, 0, 9, 9), seg(1, 1, 2, 1), seg(2, 1, 2, 2), seg(2, 2, 1, 1), seg(5, 5, 6, 5), seg(6, 5, 5, 5)},
     {{1, 4}, {4, 6}},
     "<lines2d>\n<vertices>\n"
     "\t<!-- contour 0 -->\n"
     "\t<0 x=\"1\" y=\"1\"/>\n\t<1 x=\"2\" y=\"1\"/>\n\n"
     "\t<2 x=\"2\" y=\"1\"/>\n\t<3 x=\"2\" y=\"2\"/>\n\n"
     "\t<4 x=\"2\" y=\"2\"/>\n\t<5 x=\"1\" y=\"1\"/>\n\n"
     "\t<!-- contour 1 -->\n"
     "\t<6 x=\"5\" y=\"5\"/>\n\t<7 x=\"6\" y=\"5\"/>\n\n"
     "\t<8 x=\"6\" y=\"5\"/>\n\t<9 x=\"5\" y=\"5\"/>\n\n"
     "</vertices>\n\n<groups>\n"
     "\t<!-- contour 0 -->\n\t<0>\n\t\t<begin>0</begin>\n\t\t<end>6</end>\n\t</0>\n\n"
     "\t<!-- contour 1 -->\n\t<1>\n\t\t<begin>6</begin>\n\t\t<end>10</end>\n\t</1>\n\n"
     "</groups>\n</lines2d>\n"},
    // the stream's default number format: six significant digits
    {"number format",
     {seg(0.5, 1. / 3., 1234567., -1e-7)},
     {{0, 1}},
     "<lines2d>\n<vertices>\n"
     "\t<!-- contour 0 -->\n"
     "\t<0 x=\"0.5\" y=\"0.333333\"/>\n\t<1 x=\"1.23457e+06\" y=\"-1e-07\"/>\n\n"
     "</vertices>\n\n<groups>\n"
     "\t<!-- contour 0 -->\n\t<0>\n\t\t<begin>0</begin>\n\t\t<end>2</end>\n\t</0>\n\n"
     "</groups>\n</lines2d>\n"},
    // a region reaching past the segments ends with the last segment
    {"region past the end",
     {seg(1, 2, 3, 4)},
     {{0, 2}},
     "<lines2d>\n<vertices>\n"
     "\t<!-- contour 0 -->\n"
     "\t<0 x=\"1\" y=\"2\"/>\n\t<1 x=\"3\" y=\"4\"/>\n\n"
     "</vertices>\n\n<groups>\n"
     "\t<!-- contour 0 -->\n\t<0>\n\t\t<begin>0</begin>\n\t\t<end>2</end>\n\t</0>\n\n"
     "</groups>\n</lines2d>\n"},
};

// A builder on a drawn image: '#' pixels collide.
PathsBuilder builder_on(const std::vector<std::string>& rows) {
    PathsBuilder::t_image img(rows[0].size(), rows.size());
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            img.SetPixel(x, y, rows[y][x] == '#' ? 255 : 0);
    PathsBuilder b;
    b.SetConfigSpace(img, 0, t_real(rows.size()) * pi / 180, 0, t_real(rows[0].size()) * pi / 180);
    EXPECT_TRUE(b.CalculateWallContours(false, false));
    EXPECT_TRUE(b.CalculateLineSegments());
    return b;
}

}  // namespace

TEST(LinesTool, DocumentLayout) {
    for (const DumpCase& c : dump_cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        EXPECT_TRUE(write_lines_tool(out, c.lines, c.regions));
        EXPECT_EQ(out.str(), c.expected);
    }
}

// The stream form keeps the caller's number format; the file form writes the defaults.
TEST(LinesTool, StreamFormatAndFileForm) {
    ScratchDir dir;
    const PathsBuilder b = builder_on({
        "..........",
        ".###......",
        ".###...##.",
        ".......##.",
        "...#......",
    });
    // the first contour (the outer boundary of the frame they are traced in) belongs to no
    // region; the free space's boundary and the two blocks do
    ASSERT_EQ(b.GetNumberOfLineSegmentRegions(), 3u);

    std::ostringstream expected;
    write_lines_tool(expected, b.GetLineSegments(), b.GetLineSegmentRegions());
    EXPECT_NE(expected.str().find("<!-- contour 1 -->"), std::string::npos);

    std::ostringstream plain;
    EXPECT_TRUE(b.SaveToLinesTool(plain));
    EXPECT_EQ(plain.str(), expected.str());

    std::ostringstream fixed;
    fixed << std::fixed << std::setprecision(2);
    EXPECT_TRUE(b.SaveToLinesTool(fixed));
    EXPECT_NE(fixed.str().find(".00\""), std::string::npos);
    EXPECT_EQ(plain.str().find(".00\""), std::string::npos);

    const std::string file = (dir / "lines.txt").string();
    {
        std::ofstream stale(file);
        stale << std::string(10000, 'x');
    }
    EXPECT_TRUE(b.SaveToLinesTool(file));
    EXPECT_EQ(read_file(file), expected.str());
}

TEST(LinesTool, FailuresAreReported) {
    ScratchDir dir;
    const PathsBuilder b = builder_on({
        "..........",
        ".###......",
        ".###......",
    });
    const PathsBuilder empty;

    const std::string missing = (dir / "missing" / "lines.txt").string();
    EXPECT_FALSE(b.SaveToLinesTool(missing));
    EXPECT_FALSE(fs::exists(missing));

    EXPECT_FALSE(b.SaveToLinesTool(std::string("/dev/full")));
    EXPECT_FALSE(empty.SaveToLinesTool(std::string("/dev/full")));

    std::ostringstream broken;
    broken.setstate(std::ios::badbit);
    EXPECT_FALSE(b.SaveToLinesTool(broken));
}
