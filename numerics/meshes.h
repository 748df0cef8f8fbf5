// Triangle meshes of simple solids for drawing: polygon meshes of a cuboid, disk, cylinder,
// cone and icosahedron, their conversion into triangles, subdivision and spherification.
// Faces are counter-clockwise seen from outside, so the right-hand rule gives the normal.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <tuple>
#include <vector>

#include "numerics/numx.h"
#include "numerics/transforms.h"

namespace numx {

using t_face = std::vector<std::size_t>;

// (vertices, faces as vertex index lists, one normal per face, one uv list per face).
template <class t_vec>
using t_polymesh =
    std::tuple<std::vector<t_vec>, std::vector<t_face>, std::vector<t_vec>, std::vector<std::vector<t_vec>>>;

// (three vertices per triangle, one normal per triangle, three uvs per triangle).
template <class t_vec>
using t_trimesh = std::tuple<std::vector<t_vec>, std::vector<t_vec>, std::vector<t_vec>>;

namespace detail {

template <class t_vec>
t_vec vec3(t_real x, t_real y, t_real z) {
    return create<t_vec>({x, y, z});
}
template <class t_vec>
t_vec vec2(t_real u, t_real v) {
    return create<t_vec>({u, v});
}

template <class t_vec>
t_vec normalised(const t_vec& v) {
    t_vec n = v;
    const auto len = norm(v);
    for (auto& x : n)
        x /= len;
    return n;
}

template <class t_vec>
t_vec diff(const t_vec& a, const t_vec& b) {
    t_vec d = a;
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] -= b[i];
    return d;
}

// Normal of the plane through p0, p1, p2 by the right-hand rule.
template <class t_vec>
t_vec plane_normal(const t_vec& p0, const t_vec& p1, const t_vec& p2) {
    return normalised(cross<t_vec>({diff(p1, p0), diff(p2, p0)}));
}

template <class t_vec>
void shift(std::vector<t_vec>& verts, t_real dz) {
    for (auto& v : verts)
        v[2] += dz;
}

// Appends a disk's vertices and its one face (indices offset, optionally reversed).
template <class t_vec>
void append_disk(t_polymesh<t_vec>& mesh, const t_polymesh<t_vec>& disk, t_real dz, bool flip) {
    auto& [verts, faces, normals, uvs] = mesh;
    const auto& [dverts, dfaces, dnormals, duvs] = disk;
    const std::size_t offset = verts.size();

    std::vector<t_vec> moved = dverts;
    shift(moved, dz);
    verts.insert(verts.end(), moved.begin(), moved.end());

    t_face face;
    for (std::size_t idx : dfaces[0])
        face.push_back(idx + offset);
    if (flip)
        face = t_face(face.rbegin(), face.rend());
    faces.push_back(face);

    t_vec normal = dnormals[0];
    if (flip)
        for (auto& x : normal)
            x = -x;
    normals.push_back(normal);
    // The uvs keep the disk's corner order, also for the flipped face.
    uvs.push_back(duvs[0]);
}

template <class t_vec>
void append_mesh(t_polymesh<t_vec>& mesh, const t_polymesh<t_vec>& part, t_real dz) {
    auto& [verts, faces, normals, uvs] = mesh;
    const auto& [pverts, pfaces, pnormals, puvs] = part;
    const std::size_t offset = verts.size();

    std::vector<t_vec> moved = pverts;
    shift(moved, dz);
    verts.insert(verts.end(), moved.begin(), moved.end());
    for (const t_face& pface : pfaces) {
        t_face face;
        for (std::size_t idx : pface)
            face.push_back(idx + offset);
        faces.push_back(face);
    }
    normals.insert(normals.end(), pnormals.begin(), pnormals.end());
    uvs.insert(uvs.end(), puvs.begin(), puvs.end());
}

}  // namespace detail

// Box [-lx, lx] x [-ly, ly] x [-lz, lz] (half extents).
template <class t_vec = vec<t_real>>
t_polymesh<t_vec> create_cuboid(t_real lx, t_real ly, t_real lz) {
    using detail::vec2;
    using detail::vec3;

    std::vector<t_vec> verts{
        vec3<t_vec>(lx, -ly, -lz), vec3<t_vec>(-lx, -ly, -lz), vec3<t_vec>(-lx, ly, -lz), vec3<t_vec>(lx, ly, -lz),
        vec3<t_vec>(-lx, -ly, lz), vec3<t_vec>(lx, -ly, lz),   vec3<t_vec>(lx, ly, lz),   vec3<t_vec>(-lx, ly, lz),
    };

    std::vector<t_face> faces{
        {0, 1, 2, 3}, {4, 5, 6, 7}, {1, 0, 5, 4}, {7, 6, 3, 2}, {1, 4, 7, 2}, {5, 0, 3, 6},
    };

    std::vector<t_vec> normals{
        vec3<t_vec>(0, 0, -1), vec3<t_vec>(0, 0, 1),  vec3<t_vec>(0, -1, 0),
        vec3<t_vec>(0, 1, 0),  vec3<t_vec>(-1, 0, 0), vec3<t_vec>(1, 0, 0),
    };

    const t_vec u00 = vec2<t_vec>(0, 0), u10 = vec2<t_vec>(1, 0), u11 = vec2<t_vec>(1, 1), u01 = vec2<t_vec>(0, 1);
    std::vector<std::vector<t_vec>> uvs{
        {u00, u10, u11, u01}, {u01, u11, u10, u00}, {u01, u11, u10, u00},
        {u10, u00, u01, u11}, {u11, u10, u00, u01}, {u00, u01, u11, u10},
    };

    return {verts, faces, normals, uvs};
}

// Disk of radius r in the plane z = 0 with n rim points, facing +z.
template <class t_vec = vec<t_real>>
t_polymesh<t_vec> create_disk(t_real r, std::size_t n) {
    std::vector<t_vec> verts;
    t_face face;
    std::vector<t_vec> face_uvs;
    for (std::size_t i = 0; i < n; ++i) {
        const t_real phi = t_real(i) / t_real(n) * 2 * std::numbers::pi;
        const t_real c = std::cos(phi), s = std::sin(phi);
        verts.push_back(detail::vec3<t_vec>(r * c, r * s, 0));
        face.push_back(i);
        face_uvs.push_back(detail::vec2<t_vec>((c + 1) / 2, (s + 1) / 2));
    }
    return {verts, {face}, {detail::vec3<t_vec>(0, 0, 1)}, {face_uvs}};
}

// Cone with apex (0, 0, h) over a base rim of radius r at z = 0; with `cap`, a base disk
// facing -z is added.
template <class t_vec = vec<t_real>>
t_polymesh<t_vec> create_cone(t_real r, t_real h, bool cap, std::size_t n) {
    t_polymesh<t_vec> mesh;
    auto& [verts, faces, normals, uvs] = mesh;

    verts.push_back(detail::vec3<t_vec>(0, 0, h));
    for (std::size_t i = 0; i < n; ++i) {
        const t_real phi = t_real(i) / t_real(n) * 2 * std::numbers::pi;
        verts.push_back(detail::vec3<t_vec>(r * std::cos(phi), r * std::sin(phi), 0));
    }

    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t cur = 1 + i, next = 1 + (i + 1) % n;
        faces.push_back({cur, next, 0});
        normals.push_back(detail::plane_normal(verts[cur], verts[next], verts[0]));
        const t_real u0 = t_real(i) / t_real(n), u1 = t_real(i + 1) / t_real(n);
        uvs.push_back({detail::vec2<t_vec>(u0, 0), detail::vec2<t_vec>(u1, 0), detail::vec2<t_vec>((u0 + u1) / 2, 1)});
    }

    if (cap)
        detail::append_disk(mesh, create_disk<t_vec>(r, n), 0, true);
    return mesh;
}

// Cylinder of radius r and height h centred at the origin along z with n points per rim.
// cap_mode 0: open tube; 1: bottom and top caps; 2: bottom cap and an arrow-head cone of
// radius arrow_r and height arrow_h on the top.
template <class t_vec = vec<t_real>>
t_polymesh<t_vec> create_cylinder(t_real r, t_real h, int cap_mode, std::size_t n, t_real arrow_r = 1.5,
                                  t_real arrow_h = 0.5) {
    t_polymesh<t_vec> mesh;
    auto& [verts, faces, normals, uvs] = mesh;

    std::vector<t_real> u(n);
    for (std::size_t i = 0; i < n; ++i) {
        const t_real phi = t_real(i) / t_real(n) * 2 * std::numbers::pi;
        const t_real x = r * std::cos(phi), y = r * std::sin(phi);
        verts.push_back(detail::vec3<t_vec>(x, y, h / 2));
        verts.push_back(detail::vec3<t_vec>(x, y, -h / 2));
        u[i] = t_real(i) / t_real(n);
    }

    for (std::size_t i = 0; i < n; ++i) {
        const bool last = (i + 1 == n);
        const std::size_t j = last ? 0 : i + 1;
        faces.push_back({2 * i, 2 * i + 1, 2 * j + 1, 2 * j});
        normals.push_back(detail::plane_normal(verts[2 * i], verts[2 * i + 1], verts[2 * j]));
        const t_real u_next = last ? 1 : u[i + 1];
        uvs.push_back({detail::vec2<t_vec>(u[i], 1), detail::vec2<t_vec>(u[i], 0), detail::vec2<t_vec>(u_next, 0),
                       detail::vec2<t_vec>(u_next, 1)});
    }

    if (cap_mode > 0)
        detail::append_disk(mesh, create_disk<t_vec>(r, n), -h / 2, true);
    if (cap_mode == 1)
        detail::append_disk(mesh, create_disk<t_vec>(r, n), h / 2, false);
    else if (cap_mode == 2)
        detail::append_mesh(mesh, create_cone<t_vec>(arrow_r, arrow_h, std::abs(r - arrow_r) > g_eps, n), h / 2);

    return mesh;
}

// Regular icosahedron with edge length 2 l.
template <class t_vec = vec<t_real>>
t_polymesh<t_vec> create_icosahedron(t_real l) {
    const t_real g = std::numbers::phi * l;
    using detail::vec3;

    std::vector<t_vec> verts{
        vec3<t_vec>(0, -l, -g), vec3<t_vec>(0, -l, g), vec3<t_vec>(0, l, -g), vec3<t_vec>(0, l, g),
        vec3<t_vec>(-g, 0, -l), vec3<t_vec>(-g, 0, l), vec3<t_vec>(g, 0, -l), vec3<t_vec>(g, 0, l),
        vec3<t_vec>(-l, -g, 0), vec3<t_vec>(-l, g, 0), vec3<t_vec>(l, -g, 0), vec3<t_vec>(l, g, 0),
    };

    std::vector<t_face> faces{
        {4, 2, 0}, {0, 6, 10}, {10, 7, 1}, {1, 3, 5},  {5, 9, 4},  {7, 10, 6}, {6, 0, 2},
        {2, 4, 9}, {9, 5, 3},  {3, 1, 7},  {0, 10, 8}, {10, 1, 8}, {1, 5, 8},  {5, 4, 8},
        {4, 0, 8}, {3, 7, 11}, {7, 6, 11}, {6, 2, 11}, {2, 9, 11}, {9, 3, 11},
    };

    std::vector<t_vec> normals;
    std::vector<std::vector<t_vec>> uvs;
    const t_vec uv0 = detail::vec2<t_vec>(0, 0);
    for (const t_face& f : faces) {
        normals.push_back(detail::plane_normal(verts[f[0]], verts[f[1]], verts[f[2]]));
        uvs.push_back({uv0, uv0, uv0});
    }
    return {verts, faces, normals, uvs};
}

// Fan triangulation of every face: (i0, i1, i2), (i0, i2, i3), ... with the face's normal
// once per triangle and the matching corner uvs, when the face has any.
template <class t_vec>
t_trimesh<t_vec> create_triangles(const t_polymesh<t_vec>& mesh) {
    const auto& [verts, faces, normals, uvs] = mesh;
    t_trimesh<t_vec> tris;
    auto& [tri_verts, tri_normals, tri_uvs] = tris;

    for (std::size_t f = 0; f < faces.size(); ++f) {
        const t_face& face = faces[f];
        const std::vector<t_vec>* face_uvs = (f < uvs.size() && !uvs[f].empty()) ? &uvs[f] : nullptr;

        for (std::size_t j = 2; j < face.size(); ++j) {
            tri_verts.push_back(verts[face[0]]);
            tri_verts.push_back(verts[face[j - 1]]);
            tri_verts.push_back(verts[face[j]]);
            if (f < normals.size())
                tri_normals.push_back(normals[f]);
            if (face_uvs) {
                tri_uvs.push_back((*face_uvs)[0]);
                tri_uvs.push_back((*face_uvs)[j - 1]);
                tri_uvs.push_back((*face_uvs)[j]);
            }
        }
    }
    return tris;
}

// Splits every triangle (a, b, c) into (a, m_ab, m_ca), (m_ab, b, m_bc), (m_ca, m_bc, c),
// (m_ab, m_bc, m_ca); orientation, normals and the uv pattern follow the parent.
template <class t_vec>
t_trimesh<t_vec> subdivide_triangles(const t_trimesh<t_vec>& tris) {
    const auto& [verts, normals, uvs] = tris;
    t_trimesh<t_vec> out;
    auto& [out_verts, out_normals, out_uvs] = out;

    auto split = [](std::vector<t_vec>& dst, const t_vec& a, const t_vec& b, const t_vec& c) {
        const t_vec ab = avg({a, b}), bc = avg({b, c}), ca = avg({c, a});
        for (const t_vec* v : {&a, &ab, &ca, &ab, &b, &bc, &ca, &bc, &c, &ab, &bc, &ca})
            dst.push_back(*v);
    };

    for (std::size_t t = 0; t + 2 < verts.size(); t += 3) {
        split(out_verts, verts[t], verts[t + 1], verts[t + 2]);
        if (t / 3 < normals.size())
            out_normals.insert(out_normals.end(), 4, normals[t / 3]);
        if (t + 2 < uvs.size())
            split(out_uvs, uvs[t], uvs[t + 1], uvs[t + 2]);
    }
    return out;
}

// Projects every vertex onto the sphere of the given radius about the origin; each normal
// becomes the direction of its triangle's centre.
template <class t_vec>
t_trimesh<t_vec> spherify(const t_trimesh<t_vec>& tris, t_real radius) {
    t_trimesh<t_vec> out;
    auto& [out_verts, out_normals, out_uvs] = out;

    for (const t_vec& v : std::get<0>(tris)) {
        t_vec p = detail::normalised(v);
        for (auto& x : p)
            x *= radius;
        out_verts.push_back(p);
    }
    for (std::size_t t = 0; t + 2 < out_verts.size(); t += 3)
        out_normals.push_back(detail::normalised(avg({out_verts[t], out_verts[t + 1], out_verts[t + 2]})));
    out_uvs = std::get<2>(tris);
    return out;
}

}  // namespace numx
