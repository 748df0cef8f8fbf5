// Polygon meshes, triangulation, subdivision and spherification: orders, winding, normals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "numerics/meshes.h"
#include "numerics/numx.h"
#include "tests/numerics/helpers.h"

using namespace numx_ops;
using numx::t_face;
using numx_test::V;
using numx_test::vec_near;

namespace {

// Checks the mesh builders in two ways: exact expectations for the order of indices, corners and
// uvs, and geometric checks that hold for whatever order is used. A polygon mesh is a tuple of
// vertices, faces made of vertex indices, normals and uv lists per face; create_triangles flattens
// it to three vertices and one normal per triangle, the form that subdivide_triangles and spherify
// work on. The shared helpers check winding, outward normals and closedness, and the outward
// checks need a centre inside a convex solid.
constexpr t_real pi = std::numbers::pi;

// The mean of the corners lies inside a convex face, so its offset from an inner point of the
// solid tells which side of the face is outside.
t_vec centroid(const std::vector<t_vec>& pts) { return numx::avg(pts); }

// Normal of a polygon by Newell's method: independent of the fan the code uses.
t_vec polygon_normal(const std::vector<t_vec>& pts) {
    // The sum over the edges is twice the polygon's area times its normal. For the unit square
    // (0,0), (1,0), (1,1), (0,1) only the edge from (1,1) to (0,1) adds to n[2], with (1 - 0) * (1
    // + 1) = 2, and the positive sign means counter-clockwise.
    t_vec n = V({0, 0, 0});
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const t_vec& a = pts[i];
        // The modulo closes the polygon with the edge from the last corner back to the first.
        const t_vec& b = pts[(i + 1) % pts.size()];
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    // The polygon must have an area, since the length of the sum is the divisor.
    return n / numx::norm(n);
}

// Corners come out in the order of the face's indices, which keeps the winding that polygon_normal
// depends on.
std::vector<t_vec> face_points(const numx::t_polymesh<t_vec>& mesh, const t_face& face) {
    std::vector<t_vec> pts;
    for (std::size_t idx : face)
        pts.push_back(std::get<0>(mesh)[idx]);
    return pts;
}

// For a convex solid around `centre`: each face is planar, wound counter-clockwise seen
// from outside (its Newell normal equals the stored unit normal) and faces away from centre.
void expect_outward_faces(const numx::t_polymesh<t_vec>& mesh, const t_vec& centre, const std::string& what) {
    const auto& [verts, faces, normals, uvs] = mesh;
    // A failed ASSERT leaves only this helper, before normals is indexed past its end; the calling
    // test carries on.
    ASSERT_EQ(normals.size(), faces.size()) << what;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const std::vector<t_vec> pts = face_points(mesh, faces[f]);
        const t_vec n = normals[f];
        EXPECT_NEAR(numx::norm(n), 1, 1e-12) << what << " face " << f;
        // The signs matter here: a face wound the wrong way gives the opposite normal and fails.
        EXPECT_TRUE(vec_near(polygon_normal(pts), n, 1e-9)) << what << " face " << f;
        // Catches a face whose winding and normal are both flipped, which the comparison above
        // would accept.
        EXPECT_GT(numx::inner(n, centroid(pts) - centre), 0) << what << " face " << f;
        // With a unit normal the inner product is the corner's distance from the plane through the
        // first corner.
        for (const t_vec& p : pts)
            EXPECT_NEAR(numx::inner(p - pts[0], n), 0, 1e-12) << what << " face " << f << " not planar";
    }
}

// Same for a triangle list: winding agrees with the stored normal, which points outwards.
void expect_outward_triangles(const numx::t_trimesh<t_vec>& tris, const t_vec& centre, const std::string& what) {
    const auto& [verts, normals, uvs] = tris;
    ASSERT_EQ(verts.size() % 3, 0u) << what;
    ASSERT_EQ(normals.size(), verts.size() / 3) << what;
    for (std::size_t t = 0; t < normals.size(); ++t) {
        const t_vec& a = verts[3 * t];
        const t_vec& b = verts[3 * t + 1];
        const t_vec& c = verts[3 * t + 2];
        // Points to the side from which a, b, c run counter-clockwise, with twice the triangle's
        // area as its length. A triangle without area would give no direction to test, hence the
        // assertion that follows.
        const t_vec g = numx::cross(b - a, c - a);
        ASSERT_GT(numx::norm(g), 1e-12) << what << " triangle " << t << " is degenerate";
        // Only the sign is tested: g is not normalised, and the normals of a spherified mesh
        // follow the centroid and need not be parallel to g.
        EXPECT_GT(numx::inner(g, normals[t]), 0) << what << " triangle " << t << " winds against its normal";
        EXPECT_GT(numx::inner(normals[t], centroid({a, b, c}) - centre), 0) << what << " triangle " << t;
    }
}

// A closed, consistently wound surface uses each directed edge once and its reverse once.
void expect_closed_surface(const numx::t_trimesh<t_vec>& tris, const std::string& what) {
    const auto& verts = std::get<0>(tris);
    // A triangle list repeats shared corners as separate copies that may differ in their last
    // digits. Rounding to steps of 1e-6 makes them equal map keys, for example 1.25 becomes
    // 1250000, so distinct corners must lie further apart than that.
    auto key = [](const t_vec& p) {
        return std::array<long long, 3>{std::llround(p[0] * 1e6), std::llround(p[1] * 1e6), std::llround(p[2] * 1e6)};
    };
    using t_key = std::array<long long, 3>;
    // Counts directed edges by start and end corner. Two neighbours with the same winding run
    // along their common edge in opposite directions, so they fill two different entries.
    std::map<std::pair<t_key, t_key>, int> edges;
    for (std::size_t t = 0; t + 2 < verts.size(); t += 3)
        for (std::size_t k = 0; k < 3; ++k)
            ++edges[{key(verts[t + k]), key(verts[t + (k + 1) % 3])}];

    // Fan diagonals inside a face and the edges between faces both pair up.
    for (const auto& [edge, count] : edges) {
        EXPECT_EQ(count, 1) << what << ": directed edge used " << count << " times";
        // A missing reverse means a hole or a neighbour that is wound the other way; in the second
        // case the count above is 2.
        const auto reverse = edges.find({edge.second, edge.first});
        EXPECT_TRUE(reverse != edges.end() && reverse->second == 1) << what << ": edge without its reverse";
    }
}

// Uvs are dynamic vectors of length two, because the mesh stores them in the same vector type as
// its vertices.
t_vec uv(t_real u, t_real v) { return numx::create<t_vec>({u, v}); }

}  // namespace

// ----------------------------------------------------------------------------
// polygon meshes
// ----------------------------------------------------------------------------

TEST(Meshes, CuboidOrders) {
    // The arguments are half lengths: the corners lie at x = ±1, y = ±2 and z = ±3.
    const auto mesh = numx::create_cuboid(1, 2, 3);
    const auto& [verts, faces, normals, uvs] = mesh;

    // Four corners at the bottom, then four at the top. The coordinates are the arguments with a
    // sign, so exact comparison works.
    const std::vector<t_vec> expected_verts{
        V({1, -2, -3}), V({-1, -2, -3}), V({-1, 2, -3}), V({1, 2, -3}),
        V({-1, -2, 3}), V({1, -2, 3}),   V({1, 2, 3}),   V({-1, 2, 3}),
    };
    EXPECT_EQ(verts, expected_verts);

    struct Face {
        t_face indices;
        t_vec normal;
        std::vector<t_vec> uvs;
    };
    // Index order sets the winding. Face 0 visits (1,-2), (-1,-2), (-1,2), (1,2) at z = -3, which
    // is clockwise from above and so counter-clockwise from outside, matching the normal (0, 0,
    // -1). The uvs are listed in the same corner order as the indices.
    const std::vector<Face> expected{
        {{0, 1, 2, 3}, V({0, 0, -1}), {uv(0, 0), uv(1, 0), uv(1, 1), uv(0, 1)}},
        {{4, 5, 6, 7}, V({0, 0, 1}), {uv(0, 1), uv(1, 1), uv(1, 0), uv(0, 0)}},
        {{1, 0, 5, 4}, V({0, -1, 0}), {uv(0, 1), uv(1, 1), uv(1, 0), uv(0, 0)}},
        {{7, 6, 3, 2}, V({0, 1, 0}), {uv(1, 0), uv(0, 0), uv(0, 1), uv(1, 1)}},
        {{1, 4, 7, 2}, V({-1, 0, 0}), {uv(1, 1), uv(1, 0), uv(0, 0), uv(0, 1)}},
        {{5, 0, 3, 6}, V({1, 0, 0}), {uv(0, 0), uv(0, 1), uv(1, 1), uv(1, 0)}},
    };
    // These must stop the test on a mismatch, as the loop indexes faces and uvs up to the expected
    // count.
    ASSERT_EQ(faces.size(), expected.size());
    ASSERT_EQ(uvs.size(), expected.size());
    for (std::size_t f = 0; f < expected.size(); ++f) {
        EXPECT_EQ(faces[f], expected[f].indices) << "face " << f;
        EXPECT_EQ(normals[f], expected[f].normal) << "face " << f;
        EXPECT_EQ(uvs[f], expected[f].uvs) << "face " << f;
    }

    expect_outward_faces(mesh, V({0, 0, 0}), "cuboid");
}

// A box of length 2, depth 4 and height 6 as the box geometry builds it.
TEST(Meshes, CuboidTriangles) {
    const auto tris = numx::create_triangles(numx::create_cuboid(2. / 2, 4. / 2, 6. / 2));
    const auto& [verts, normals, uvs] = tris;
    // Six quads give 6 * 2 = 12 triangles, hence 12 normals and 12 * 3 = 36 vertices and uvs.
    ASSERT_EQ(verts.size(), 36u);
    EXPECT_EQ(normals.size(), 12u);
    EXPECT_EQ(uvs.size(), 36u);

    const auto [lo, hi] = numx::bounding_box(verts);
    EXPECT_EQ(lo, V({-1, -2, -3}));
    EXPECT_EQ(hi, V({1, 2, 3}));

    // Two triangles per face, each with the face's normal.
    for (std::size_t t = 0; t < 12; t += 2)
        EXPECT_EQ(normals[t], normals[t + 1]) << "triangle " << t;

    expect_outward_triangles(tris, V({0, 0, 0}), "cuboid");
    expect_closed_surface(tris, "cuboid");
}

TEST(Meshes, Disk) {
    const std::size_t n = 6;
    const auto [verts, faces, normals, uvs] = numx::create_disk(2, n);
    ASSERT_EQ(verts.size(), n);
    // The whole disk is a single polygon with n corners; it has no centre vertex.
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0], (t_face{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(normals, std::vector<t_vec>{V({0, 0, 1})});
    ASSERT_EQ(uvs.size(), 1u);
    ASSERT_EQ(uvs[0].size(), n);
    for (std::size_t i = 0; i < n; ++i) {
        // Vertex i sits at the fraction i / n of a full turn. For i = 1 that is 60 degrees, so the
        // vertex is (1, 1.732, 0) and its uv is (0.75, 0.933): the circle is mapped into the unit
        // square around (0.5, 0.5).
        const t_real phi = t_real(i) / t_real(n) * 2 * pi;
        EXPECT_TRUE(vec_near(verts[i], V({2 * std::cos(phi), 2 * std::sin(phi), 0}), 1e-15)) << "vertex " << i;
        EXPECT_TRUE(vec_near(uvs[0][i], uv((std::cos(phi) + 1) / 2, (std::sin(phi) + 1) / 2), 1e-15)) << "uv " << i;
    }
    // The vertices can be passed directly because the one face lists them in index order.
    EXPECT_TRUE(vec_near(polygon_normal(verts), V({0, 0, 1}), 1e-12));
}

TEST(Meshes, CylinderWithCaps) {
    const t_real r = 1.25, h = 3;
    const std::size_t n = 32;
    // Cap mode 1 closes both ends; the last two arguments describe the arrow head and add no faces
    // in this mode.
    const auto mesh = numx::create_cylinder(r, h, 1, n, 1.5, 0.5);
    const auto& [verts, faces, normals, uvs] = mesh;

    // The caps have their own copies of the rim points, so 32 segments give 128 vertices.
    ASSERT_EQ(verts.size(), 2 * n + 2 * n);  // two rims, then a disk per cap
    ASSERT_EQ(faces.size(), n + 2);
    for (std::size_t i = 0; i < n; ++i) {
        // The rims are interleaved, with top points at even and bottom points at odd indices. The
        // tolerance 0 asks for exact values.
        EXPECT_NEAR(verts[2 * i][2], h / 2, 0) << "top rim " << i;
        EXPECT_NEAR(verts[2 * i + 1][2], -h / 2, 0) << "bottom rim " << i;
        // Wraps to 0 on the last side, so quad 31 uses the vertices 62, 63, 1 and 0.
        const std::size_t j = (i + 1) % n;
        EXPECT_EQ(faces[i], (t_face{2 * i, 2 * i + 1, 2 * j + 1, 2 * j})) << "side " << i;

        // u runs from i/n to (i+1)/n; the last quad ends at 1, not at 0.
        const t_real u0 = t_real(i) / t_real(n), u1 = (i + 1 == n) ? 1 : t_real(i + 1) / t_real(n);
        ASSERT_EQ(uvs[i].size(), 4u);
        EXPECT_TRUE(vec_near(uvs[i][0], uv(u0, 1), 1e-15)) << "side " << i;
        EXPECT_TRUE(vec_near(uvs[i][1], uv(u0, 0), 1e-15)) << "side " << i;
        EXPECT_TRUE(vec_near(uvs[i][2], uv(u1, 0), 1e-15)) << "side " << i;
        EXPECT_TRUE(vec_near(uvs[i][3], uv(u1, 1), 1e-15)) << "side " << i;
    }

    // Bottom cap: reversed indices of the disk after the rims, uvs in the disk's order.
    const auto [dverts, dfaces, dnormals, duvs] = numx::create_disk(r, n);
    t_face bottom, top;
    for (std::size_t i = 0; i < n; ++i) {
        // With n = 32 the bottom cap runs down from 95 to 64 and the top cap up from 96 to 127.
        // The reversal turns the disk's winding round, which the downward normal needs.
        bottom.push_back(2 * n + (n - 1 - i));
        top.push_back(3 * n + i);
    }
    EXPECT_EQ(faces[n], bottom);
    EXPECT_EQ(faces[n + 1], top);
    EXPECT_EQ(normals[n], V({0, 0, -1}));
    EXPECT_EQ(normals[n + 1], V({0, 0, 1}));
    EXPECT_EQ(uvs[n], duvs[0]);
    EXPECT_EQ(uvs[n + 1], duvs[0]);

    expect_outward_faces(mesh, V({0, 0, 0}), "cylinder");

    const auto tris = numx::create_triangles(mesh);
    // The 32 side quads give 64 triangles, and the two caps with 32 corners give 30 each.
    EXPECT_EQ(std::get<1>(tris).size(), 64u + 60u);
    EXPECT_EQ(std::get<0>(tris).size(), 3 * 124u);
    EXPECT_EQ(std::get<2>(tris).size(), 3 * 124u);
    expect_outward_triangles(tris, V({0, 0, 0}), "cylinder");
    // Sides and caps share no vertex indices, but the edges still pair up because they are matched
    // by rounded position.
    expect_closed_surface(tris, "cylinder");
}

TEST(Meshes, CylinderCapModes) {
    struct Case {
        int cap_mode;
        t_real arrow_r;
        std::size_t faces, verts;
    };
    const std::size_t n = 16;
    // With n = 16 the rows expect 16, 18, 34 and 33 faces and 32, 64, 81 and 65 vertices. The cone
    // brings n + 1 vertices, a ring and the apex, and its base another n.
    const std::vector<Case> cases{
        {0, 1.5, n, 2 * n},                            // open tube
        {1, 1.5, n + 2, 4 * n},                        // both caps
        {2, 1.5, n + 1 + n + 1, 3 * n + (n + 1) + n},  // bottom cap, cone and its base
        {2, 1.0, n + 1 + n, 3 * n + (n + 1)},          // cone as wide as the tube: no base
    };
    for (const auto& c : cases) {
        // The tube radius is 1, so an arrow radius of 1.0 leaves no overhang for a base to cover.
        const auto mesh = numx::create_cylinder(1, 2, c.cap_mode, n, c.arrow_r, 0.5);
        EXPECT_EQ(std::get<1>(mesh).size(), c.faces) << "cap mode " << c.cap_mode << ", arrow r " << c.arrow_r;
        EXPECT_EQ(std::get<0>(mesh).size(), c.verts) << "cap mode " << c.cap_mode << ", arrow r " << c.arrow_r;
        // Normals and uv lists stay parallel to the faces in each cap mode, so one face index
        // serves all three.
        EXPECT_EQ(std::get<2>(mesh).size(), c.faces);
        EXPECT_EQ(std::get<3>(mesh).size(), c.faces);
    }
}

TEST(Meshes, ArrowHeadStandsOnTheTop) {
    const std::size_t n = 12;
    const t_real h = 2, arrow_h = 0.5;
    const auto mesh = numx::create_cylinder(1, h, 2, n, 1.5, arrow_h);
    const auto& [verts, faces, normals, uvs] = mesh;

    const std::size_t apex = 2 * n + n;  // after the rims and the bottom disk
    EXPECT_TRUE(vec_near(verts[apex], V({0, 0, h / 2 + arrow_h}), 1e-15));
    // The cone follows the 12 sides and the bottom cap, so its faces are 13 to 24 and its base is
    // face 25.
    for (std::size_t f = n + 1; f < n + 1 + n; ++f) {
        ASSERT_EQ(faces[f].size(), 3u);
        EXPECT_EQ(faces[f][2], apex) << "cone face " << f;
        const std::vector<t_vec> pts = face_points(mesh, faces[f]);
        EXPECT_TRUE(vec_near(polygon_normal(pts), normals[f], 1e-12)) << "cone face " << f;
        // Outwards from the cone's axis and upwards.
        EXPECT_GT(numx::inner(normals[f], centroid(pts) - V({0, 0, h / 2})), 0) << "cone face " << f;
        // The cone narrows towards the apex above it, so the normals of its sides must have a
        // positive z component.
        EXPECT_GT(normals[f][2], 0) << "cone face " << f;
    }
    // The cone's base faces down.
    EXPECT_EQ(normals.back(), V({0, 0, -1}));
    // The stored normal alone would not show a base with reversed indices, so its winding is
    // checked as well.
    EXPECT_TRUE(vec_near(polygon_normal(face_points(mesh, faces.back())), V({0, 0, -1}), 1e-12));
}

TEST(Meshes, Icosahedron) {
    // This is half the edge length, so the edges measured below must be 1.5 long.
    const t_real l = 0.75;
    const auto mesh = numx::create_icosahedron(l);
    const auto& [verts, faces, normals, uvs] = mesh;
    ASSERT_EQ(verts.size(), 12u);
    ASSERT_EQ(faces.size(), 20u);

    // The golden ratio times l. The corners checked here have the coordinates 0, ±l and ±g in
    // cyclic order, which makes the edges equally long.
    const t_real g = 1.618033988749895 * l;
    EXPECT_TRUE(vec_near(verts[0], V({0, -l, -g}), 1e-15));
    EXPECT_TRUE(vec_near(verts[7], V({g, 0, l}), 1e-15));
    EXPECT_TRUE(vec_near(verts[11], V({l, g, 0}), 1e-15));
    // The first, a middle and the last face are spot checks of the index table; the loop and the
    // helpers below cover the geometry of the others.
    EXPECT_EQ(faces.front(), (t_face{4, 2, 0}));
    EXPECT_EQ(faces[10], (t_face{0, 10, 8}));
    EXPECT_EQ(faces.back(), (t_face{9, 3, 11}));

    for (std::size_t f = 0; f < faces.size(); ++f) {
        const std::vector<t_vec> pts = face_points(mesh, faces[f]);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(numx::norm(pts[k] - pts[(k + 1) % 3]), 2 * l, 1e-14) << "face " << f;
        // Each face still has one uv per corner, although the values are zero.
        EXPECT_EQ(uvs[f], (std::vector<t_vec>{uv(0, 0), uv(0, 0), uv(0, 0)})) << "face " << f;
    }
    expect_outward_faces(mesh, V({0, 0, 0}), "icosahedron");
    expect_closed_surface(numx::create_triangles(mesh), "icosahedron");
}

// ----------------------------------------------------------------------------
// triangle lists
// ----------------------------------------------------------------------------

TEST(Meshes, FanTriangulationOrder) {
    // Vertex i has x = i and the uvs are numbered through u, so one component shows the output
    // order. The points lie on a line, which does no harm because the normals are set by hand and
    // only passed on.
    numx::t_polymesh<t_vec> mesh;
    auto& [verts, faces, normals, uvs] = mesh;
    for (int i = 0; i < 5; ++i)
        verts.push_back(V({t_real(i), 0, 0}));
    faces = {{4, 0, 1, 2, 3}, {1, 2, 3}};
    normals = {V({0, 0, 1}), V({0, 1, 0})};
    uvs = {{uv(0, 0), uv(1, 0), uv(2, 0), uv(3, 0), uv(4, 0)}, {uv(5, 0), uv(6, 0), uv(7, 0)}};

    const auto [tverts, tnormals, tuvs] = numx::create_triangles(mesh);
    // A face with k corners gives k - 2 triangles that start at its first corner: {4, 0, 1, 2, 3}
    // becomes (4, 0, 1), (4, 1, 2), (4, 2, 3). Uvs go by the corner's position in the face and not
    // by vertex index, so the same triangles read u = 0, 1, 2, then 0, 2, 3 and 0, 3, 4.
    const std::vector<t_real> expected_x{4, 0, 1, 4, 1, 2, 4, 2, 3, 1, 2, 3};
    const std::vector<t_real> expected_u{0, 1, 2, 0, 2, 3, 0, 3, 4, 5, 6, 7};
    ASSERT_EQ(tverts.size(), expected_x.size());
    ASSERT_EQ(tuvs.size(), expected_u.size());
    for (std::size_t k = 0; k < expected_x.size(); ++k) {
        EXPECT_EQ(tverts[k][0], expected_x[k]) << "corner " << k;
        EXPECT_EQ(tuvs[k][0], expected_u[k]) << "corner " << k;
    }
    // The normal of the five-sided face is repeated for its three triangles.
    EXPECT_EQ(tnormals, (std::vector<t_vec>{V({0, 0, 1}), V({0, 0, 1}), V({0, 0, 1}), V({0, 1, 0})}));
}

TEST(Meshes, TrianglesWithoutUvs) {
    auto mesh = numx::create_cuboid(1, 1, 1);
    // A reference into the mesh, so the edits below change what create_triangles sees.
    auto& uvs = std::get<3>(mesh);

    // Empty uv lists: vertices and normals still come out.
    for (auto& face_uvs : uvs)
        face_uvs.clear();
    auto tris = numx::create_triangles(mesh);
    EXPECT_EQ(std::get<0>(tris).size(), 36u);
    EXPECT_EQ(std::get<1>(tris).size(), 12u);
    EXPECT_TRUE(std::get<2>(tris).empty());

    // Uv lists that run out before the faces: only the first faces contribute uvs.
    uvs = std::get<3>(numx::create_cuboid(1, 1, 1));
    uvs.resize(2);
    tris = numx::create_triangles(mesh);
    EXPECT_EQ(std::get<0>(tris).size(), 36u);
    EXPECT_EQ(std::get<1>(tris).size(), 12u);
    // Two faces with two triangles of three corners give 12 uvs beside 36 vertices, so code that
    // uses the list cannot take the two counts to be equal.
    EXPECT_EQ(std::get<2>(tris).size(), 2u * 2u * 3u);
}

TEST(Meshes, SubdivisionPattern) {
    numx::t_trimesh<t_vec> tri;
    auto& [verts, normals, uvs] = tri;
    // Sides of length 4 have midpoints that are exact in floating point, which allows the
    // comparisons with EXPECT_EQ.
    const t_vec a = V({0, 0, 0}), b = V({4, 0, 0}), c = V({0, 4, 0});
    verts = {a, b, c};
    normals = {V({0, 0, 1})};
    uvs = {uv(0, 0), uv(1, 0), uv(0, 1)};

    const auto [sverts, snormals, suvs] = numx::subdivide_triangles(tri);
    const t_vec ab = V({2, 0, 0}), bc = V({2, 2, 0}), ca = V({0, 2, 0});
    // The children at a, b and c come first, then the middle one made of the three midpoints. Uvs
    // follow the same pattern below.
    EXPECT_EQ(sverts, (std::vector<t_vec>{a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca}));
    EXPECT_EQ(snormals, std::vector<t_vec>(4, V({0, 0, 1})));
    const t_vec uab = uv(0.5, 0), ubc = uv(0.5, 0.5), uca = uv(0, 0.5);
    EXPECT_EQ(suvs, (std::vector<t_vec>{uv(0, 0), uab, uca, uab, uv(1, 0), ubc, uca, ubc, uv(0, 1), uab, ubc, uca}));

    // Orientation is kept: every child winds like its parent.
    for (std::size_t t = 0; t < 4; ++t)
        EXPECT_GT(numx::cross(sverts[3 * t + 1] - sverts[3 * t], sverts[3 * t + 2] - sverts[3 * t])[2], 0);
}

TEST(Meshes, SphereFromIcosahedron) {
    const t_real radius = 2.5;
    auto tris = numx::create_triangles(numx::create_icosahedron(1));
    // Each subdivision multiplies the count by four: 20, then 80, then 320 triangles.
    tris = numx::subdivide_triangles(numx::subdivide_triangles(tris));
    const auto sphere = numx::spherify(tris, radius);
    const auto& [verts, normals, uvs] = sphere;

    ASSERT_EQ(verts.size(), 3 * 320u);
    ASSERT_EQ(normals.size(), 320u);
    EXPECT_EQ(uvs, std::get<2>(tris));
    for (const t_vec& v : verts)
        EXPECT_NEAR(numx::norm(v), radius, 1e-14);
    for (std::size_t t = 0; t < normals.size(); ++t) {
        const t_vec centre = centroid({verts[3 * t], verts[3 * t + 1], verts[3 * t + 2]});
        // The normal is the direction from the origin to the triangle's centroid, so the mesh has
        // to be centred on the origin.
        EXPECT_TRUE(vec_near(normals[t], centre / numx::norm(centre), 1e-15)) << "triangle " << t;
    }
    expect_outward_triangles(sphere, V({0, 0, 0}), "sphere");
    // Neighbours hold their own copies of a shared corner, so this also shows that equal points
    // land on the same place of the sphere.
    expect_closed_surface(sphere, "sphere");
}
