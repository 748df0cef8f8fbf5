// Dense vectors and matrices of the numerics core: construction, arithmetic, products,
// rotations, determinant and inverse. Operators live in namespace numx_ops.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace numx {

using t_real = double;
using t_int = std::int32_t;

// Storage policies: a heap array of run-time length, or two/four inline elements.
template <class T>
using t_dyn = std::vector<T>;
template <class T>
using t_arr2 = std::array<T, 2>;
template <class T>
using t_arr4 = std::array<T, 4>;

// Absolute zero threshold of the numerics core (double machine epsilon).
inline constexpr t_real g_eps = std::numeric_limits<t_real>::epsilon();

// The threshold is absolute and inclusive: with doubles 2e-16 counts as zero and 3e-16 does not.
// For an integer T the default eps truncates to 0, so the test becomes exact.
template <class T>
constexpr bool is_zero(T x, T eps = T(g_eps)) {
    return std::abs(x) <= eps;
}

// Inherits its storage, so size(), indexing and iteration are those of std::vector or std::array,
// and operator[] does no bounds check.
template <class T, template <class> class Storage = t_dyn>
class vec : public Storage<T> {
public:
    using value_type = T;
    using container_type = Storage<T>;
    // Decided at compile time, because resize() exists for std::vector but not for std::array.
    static constexpr bool is_dynamic = std::is_same_v<Storage<T>, std::vector<T>>;

    // The braces value-initialise the container: a fixed vector starts with zeros instead of
    // indeterminate elements, a dynamic one starts empty.
    vec() : container_type{} {}

    // n zeros, then the n values when given; fixed storage keeps its size.
    explicit vec(std::size_t n, const T* values = nullptr) : container_type{} {
        if constexpr (is_dynamic)
            this->resize(n, T(0));
        // Caps the copy at the storage size. With two fixed elements, n = 3 copies two values, and
        // n = 1 copies one and leaves the second zero. The pointer must supply at least cnt
        // elements.
        std::size_t cnt = std::min(n, this->size());
        if (values)
            std::copy(values, values + cnt, this->begin());
    }

    // A fixed two-element vector widens to a dynamic one with the same components.
    template <template <class> class OtherStorage>
        requires(is_dynamic && !std::is_same_v<OtherStorage<T>, Storage<T>>)
    vec(const vec<T, OtherStorage>& other) : container_type(other.begin(), other.end()) {}
};

// Keeps the elements row by row in one flat container and the shape beside it. Fixed storage holds
// four elements whatever the shape, so rows * cols must not exceed four there.
template <class T, template <class> class Storage = t_dyn>
class mat {
public:
    using value_type = T;
    using container_type = Storage<T>;
    static constexpr bool is_dynamic = std::is_same_v<Storage<T>, std::vector<T>>;

    mat() = default;

    // rows x cols zeros, then the values row by row when given.
    mat(std::size_t rows, std::size_t cols, const T* values = nullptr) : m_rows(rows), m_cols(cols) {
        if constexpr (is_dynamic)
            m_data.resize(rows * cols, T(0));
        else
            m_data.fill(T(0));
        if (values)
            std::copy(values, values + std::min(rows * cols, m_data.size()), m_data.begin());
    }

    std::size_t size1() const { return m_rows; }
    std::size_t size2() const { return m_cols; }

    // Row-major index: in a 3x3 matrix (1, 2) is element 1 * 3 + 2 = 5. Nothing is range checked,
    // and a j past the last column lands in the next row.
    T& operator()(std::size_t i, std::size_t j) { return m_data[i * m_cols + j]; }
    const T& operator()(std::size_t i, std::size_t j) const { return m_data[i * m_cols + j]; }

    // Gives the flat elements without the shape; convert and the element-wise operators in
    // numx_ops work on this view.
    const container_type& data() const { return m_data; }
    container_type& data() { return m_data; }

    // Compares the elements exactly, without a tolerance, and the shape too, so a 2x3 and a 3x2
    // matrix of zeros are unequal.
    bool operator==(const mat& other) const = default;

private:
    container_type m_data{};
    // Both dimensions start at 0, so loops over a default-constructed matrix do nothing, even when
    // fixed storage already holds four zeros.
    std::uint64_t m_rows = 0;
    std::uint64_t m_cols = 0;
};

template <class>
struct is_vec_t : std::false_type {};
template <class T, template <class> class S>
struct is_vec_t<vec<T, S>> : std::true_type {};
template <class>
struct is_mat_t : std::false_type {};
template <class T, template <class> class S>
struct is_mat_t<mat<T, S>> : std::true_type {};

// Qualifiers and references are stripped first, so const vec& qualifies too. A plain std::vector
// does not, which is why zero has a separate branch for it.
template <class V>
concept is_vec = is_vec_t<std::remove_cvref_t<V>>::value;
template <class M>
concept is_mat = is_mat_t<std::remove_cvref_t<M>>::value;

// ----------------------------------------------------------------------------
// construction
// ----------------------------------------------------------------------------

template <class t_vec>
t_vec create(std::size_t n) {
    // The sizing constructor fills with zeros. For fixed storage n does not change the size: the
    // result has its full length.
    return t_vec(n);
}

template <class t_vec>
t_vec create(std::initializer_list<typename t_vec::value_type> values) {
    if constexpr (t_vec::is_dynamic) {
        // Iterators of an initializer_list are plain pointers, so begin() fits the constructor's
        // values parameter.
        return t_vec(values.size(), values.begin());
    } else {
        // Fixed storage: leading elements from the list, the rest stay zero.
        t_vec v{};
        // Surplus values are dropped: {1, 2, 3} into two elements gives (1, 2), while {1} gives
        // (1, 0).
        std::copy_n(values.begin(), std::min(values.size(), v.size()), v.begin());
        return v;
    }
}

// n zeros; also for a plain std::vector.
template <class t_vec>
t_vec zero(std::size_t n) {
    if constexpr (is_vec<t_vec>)
        return t_vec(n);
    else
        return t_vec(n, typename t_vec::value_type(0));
}

// A rectangular shape gets ones up to its shorter side: 2 x 3 gives the rows 1 0 0 and 0 1 0.
template <class t_mat>
t_mat unit(std::size_t rows, std::size_t cols) {
    t_mat M(rows, cols);
    for (std::size_t i = 0; i < std::min(rows, cols); ++i)
        M(i, i) = 1;
    return M;
}

template <class t_mat>
t_mat unit(std::size_t n) {
    return unit<t_mat>(n, n);
}

// Elements in row-major order.
template <class t_mat>
std::vector<typename t_mat::value_type> convert(const t_mat& M) {
    // The length comes from the shape, not from data().size(), so a fixed matrix with fewer than
    // four elements in use does not pass on its unused tail.
    return std::vector<typename t_mat::value_type>(M.data().begin(), M.data().begin() + M.size1() * M.size2());
}

// The result is a dynamic vector unless the caller names another type; a fixed one must have room
// for size1() elements. j must be below size2().
template <class t_mat, class t_vec = vec<typename t_mat::value_type>>
t_vec col(const t_mat& M, std::size_t j) {
    t_vec v(M.size1());
    for (std::size_t i = 0; i < M.size1(); ++i)
        v[i] = M(i, j);
    return v;
}

template <class t_mat, class t_vec = vec<typename t_mat::value_type>>
t_vec row(const t_mat& M, std::size_t i) {
    t_vec v(M.size2());
    for (std::size_t j = 0; j < M.size2(); ++j)
        v[j] = M(i, j);
    return v;
}

// ----------------------------------------------------------------------------
// products and norms
// ----------------------------------------------------------------------------

template <class t_mat>
t_mat prod(const t_mat& A, const t_mat& B) {
    t_mat C(A.size1(), B.size2());
    // Sums over the smaller of the two inner dimensions, so surplus columns of A or rows of B do
    // not contribute. The result still has A's rows and B's columns.
    const std::size_t n = std::min(A.size2(), B.size1());
    for (std::size_t i = 0; i < A.size1(); ++i)
        for (std::size_t j = 0; j < B.size2(); ++j) {
            typename t_mat::value_type sum = 0;
            for (std::size_t k = 0; k < n; ++k)
                sum += A(i, k) * B(k, j);
            C(i, j) = sum;
        }
    return C;
}

// v needs at least size2() elements, since each row sum reads that many; the result has size1()
// elements.
template <is_mat t_mat, is_vec t_vec>
t_vec prod_mv(const t_mat& M, const t_vec& v) {
    t_vec r = zero<t_vec>(M.size1());
    for (std::size_t i = 0; i < M.size1(); ++i) {
        typename t_vec::value_type sum = 0;
        for (std::size_t j = 0; j < M.size2(); ++j)
            sum += M(i, j) * v[j];
        r[i] = sum;
    }
    return r;
}

// Writes into a new matrix with swapped dimensions, so rectangular input works and M stays
// untouched.
template <class t_mat>
t_mat trans(const t_mat& M) {
    t_mat T(M.size2(), M.size1());
    for (std::size_t i = 0; i < M.size1(); ++i)
        for (std::size_t j = 0; j < M.size2(); ++j)
            T(j, i) = M(i, j);
    return T;
}

// Stops at the end of the shorter vector; an empty one gives 0.
template <is_vec t_vec>
typename t_vec::value_type inner(const t_vec& a, const t_vec& b) {
    typename t_vec::value_type sum = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        sum += a[i] * b[i];
    return sum;
}

// a^T G b, with G restricted to the first |b| rows and columns.
template <is_mat t_mat, is_vec t_vec>
typename t_vec::value_type inner(const t_mat& G, const t_vec& a, const t_vec& b) {
    const std::size_t n = b.size();
    typename t_vec::value_type sum = 0;
    for (std::size_t i = 0; i < std::min(n, a.size()); ++i) {
        // t is component i of G b. With a 4x4 G and three-component vectors, only the upper-left
        // 3x3 block is read.
        typename t_vec::value_type t = 0;
        for (std::size_t j = 0; j < n; ++j)
            t += G(i, j) * b[j];
        sum += a[i] * t;
    }
    return sum;
}

template <class t_vec>
typename t_vec::value_type norm(const t_vec& v) {
    typename t_vec::value_type sum = 0;
    for (const auto& x : v)
        sum += x * x;
    return std::sqrt(sum);
}

// t_mat appears only in the return type, so callers have to name it. The vectors may differ in
// length, giving an a.size() x b.size() matrix.
template <class t_mat, class t_vec>
t_mat outer(const t_vec& a, const t_vec& b) {
    t_mat M(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j)
            M(i, j) = a[i] * b[j];
    return M;
}

// Only the first three components count, so four-component input gives a three-component result in
// dynamic storage. Shorter input gives t_vec{}: empty when dynamic, zeros when fixed.
template <is_vec t_vec>
t_vec cross(const t_vec& a, const t_vec& b) {
    if (a.size() < 3 || b.size() < 3)
        return t_vec{};
    return create<t_vec>({a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]});
}

// Takes the first two vectors of the list and ignores further ones.
template <is_vec t_vec>
t_vec cross(std::initializer_list<t_vec> vecs) {
    const t_vec* v = vecs.begin();
    return vecs.size() < 2 ? t_vec{} : cross(v[0], v[1]);
}

// ----------------------------------------------------------------------------
// determinant and inverse
// ----------------------------------------------------------------------------

namespace detail {

// det and inv work on the elements in row-major order (as convert gives them): the minor
// without one row and column, and the determinant by expansion.
template <class T>
std::vector<T> flat_submat(const std::vector<T>& F, std::size_t rows, std::size_t cols, std::size_t skip_row,
                           std::size_t skip_col) {
    std::vector<T> sub;
    // The exact size of the minor. Both dimensions must be at least 1, as the unsigned subtraction
    // would wrap at 0. Skipping row 0 and column 1 of the 3x3 elements 0 to 8 leaves 3, 5, 6, 8.
    sub.reserve((rows - 1) * (cols - 1));
    for (std::size_t i = 0; i < rows; ++i) {
        if (i == skip_row)
            continue;
        for (std::size_t j = 0; j < cols; ++j)
            if (j != skip_col)
                sub.push_back(F[i * cols + j]);
    }
    return sub;
}

// Laplace expansion along the row with the most zeros, so sparse transforms skip most minors.
template <class T>
T flat_det(const std::vector<T>& F, std::size_t N) {
    // inv relies on this 0 to report an empty matrix as not invertible.
    if (N == 0)
        return T(0);
    if (N == 1)
        return F[0];
    // Ends the recursion for larger matrices: elements 1, 2, 3, 4 give 4 * 1 - 2 * 3 = -2.
    if (N == 2)
        return F[3] * F[0] - F[1] * F[2];

    std::size_t best_row = 0, best_zeros = 0;
    for (std::size_t r = 0; r < N; ++r) {
        std::size_t zeros = 0;
        for (std::size_t c = 0; c < N; ++c)
            zeros += is_zero<T>(F[r * N + c]);
        // The strict comparison keeps the first row among equals, and row 0 when no element is
        // zero. A 4x4 transform with last row 0 0 0 1 thus needs at most one 3x3 minor.
        if (zeros > best_zeros) {
            best_zeros = zeros;
            best_row = r;
        }
    }

    T det = 0;
    for (std::size_t k = 0; k < N; ++k) {
        const T elem = F[best_row * N + k];
        if (is_zero<T>(elem))
            continue;
        // The checkerboard sign uses the row's position in F, so it stays right whichever row was
        // chosen: row 1, column 2 gives -1.
        const T sign = ((best_row + k) % 2 == 0) ? T(1) : T(-1);
        // Each level shrinks the matrix by one row and column. The cost grows factorially: a 5x5
        // matrix without zeros takes 5 * 4 * 3 = 60 determinants of size 2.
        det += sign * elem * flat_det(flat_submat(F, N, N, best_row, k), N - 1);
    }
    return det;
}

}  // namespace detail

template <class t_mat>
typename t_mat::value_type det(const t_mat& M) {
    // levi depends on this 0 when it has gathered fewer or more columns than there are rows.
    if (M.size1() != M.size2())
        return 0;
    return detail::flat_det(convert(M), M.size1());
}

// The flag tells whether the matrix is an inverse; on failure it is 0x0, which the basis version
// of cross tests instead of the flag.
template <class t_mat>
std::pair<t_mat, bool> inv(const t_mat& M) {
    using T = typename t_mat::value_type;
    // A non-square matrix has no inverse; expanding it as N x N would read past its elements.
    if (M.size1() != M.size2())
        return {t_mat(0, 0), false};
    const std::size_t N = M.size1();
    const std::vector<T> F = convert(M);
    const T d = detail::flat_det(F, N);
    // The test does not scale with the elements: a 3x3 diagonal of 1e-6 has determinant 1e-18 and
    // counts as singular.
    if (is_zero<T>(d))
        return {t_mat(0, 0), false};

    // Adjugate (transposed cofactors) scaled by 1/d. The minor of a 1x1 matrix is the
    // empty matrix, whose determinant is 1 here (flat_det gives 0 for N = 0).
    const T inv_d = T(1) / d;
    t_mat A(N, N);
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = 0; j < N; ++j) {
            const T sign = ((i + j) % 2 == 0) ? T(1) : T(-1);
            const T minor = (N == 1) ? T(1) : detail::flat_det(detail::flat_submat(F, N, N, i, j), N - 1);
            // The swapped indices do the transposing. For elements 1, 2, 3, 4 with d = -2,
            // removing row 0 and column 1 leaves 3, so A(1, 0) = -1 * 3 / -2 = 1.5.
            A(j, i) = sign * minor * inv_d;
        }
    return {A, true};
}

// Determinant of the square matrix made of the listed columns of M.
template <class t_mat>
typename t_mat::value_type levi(const t_mat& M, std::initializer_list<std::size_t> cols) {
    // Limits the selection to as many columns as M has. Each listed index must itself be below
    // size2(); a repeated one makes two equal columns and so a vanishing determinant.
    const std::size_t n = std::min<std::size_t>(M.size2(), cols.size());
    t_mat S(M.size1(), n);
    std::size_t j = 0;
    for (auto c = cols.begin(); j < n; ++c, ++j)
        for (std::size_t i = 0; i < M.size1(); ++i)
            S(i, j) = M(i, *c);
    return det(S);
}

// Cross product of two vectors given in the basis of B's columns, in the same basis.
template <is_mat t_mat, is_vec t_vec>
t_vec cross(const t_mat& B, const t_vec& a, const t_vec& b) {
    // G holds the inner products of the basis vectors. It is singular when they are linearly
    // dependent, and then no result can be expressed in the basis.
    const t_mat G = prod(trans(B), B);
    const t_mat Ginv = inv(G).first;
    if (Ginv.size1() == 0)
        return t_vec{};

    // eps[i][j][k] is the determinant of basis columns i, j, k: plus or minus det(B) for distinct
    // indices, zero for repeated ones. B has to be 3x3 for this.
    std::array<std::array<std::array<typename t_vec::value_type, 3>, 3>, 3> eps{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            for (std::size_t k = 0; k < 3; ++k)
                eps[i][j][k] = levi(B, {i, j, k});

    t_vec r = zero<t_vec>(3);
    // The sum over j and k gives the product's inner product with basis vector i, and Ginv turns
    // these into coefficients. With basis lengths 2, 1, 1 along x, y, z, a = (1, 0, 0) and b = (0,
    // 1, 0) give (0, 0, 2).
    for (std::size_t l = 0; l < 3; ++l)
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j)
                for (std::size_t k = 0; k < 3; ++k)
                    r[l] += Ginv(l, i) * eps[i][j][k] * a[j] * b[k];
    return r;
}

// ----------------------------------------------------------------------------
// rotations and projectors
// ----------------------------------------------------------------------------

template <class t_mat, class t_vec>
t_mat skewsymmetric(const t_vec& v) {
    // Built so that M x equals v cross x; the diagonal keeps the constructor's zeros. For v = (0,
    // 0, 1) it maps the x axis to the y axis.
    t_mat M(3, 3);
    M(0, 1) = -v[2];
    M(0, 2) = v[1];
    M(1, 0) = v[2];
    M(1, 2) = -v[0];
    M(2, 0) = -v[1];
    M(2, 1) = v[0];
    return M;
}

template <class t_mat, class t_vec>
t_mat projector(const t_vec& v, bool is_normalised) {
    if (is_normalised)
        return outer<t_mat, t_vec>(v, v);
    // Without the caller's promise of unit length, v is scaled first and must not be zero: (3, 4)
    // becomes (0.6, 0.8), giving the rows 0.36 0.48 and 0.48 0.64.
    const auto len = norm(v);
    t_vec n = v;
    for (auto& x : n)
        x /= len;
    return outer<t_mat, t_vec>(n, n);
}

template <class t_mat, class t_vec>
t_mat ortho_projector(const t_vec& v, bool is_normalised) {
    // Identity minus projector: what remains of a vector is its part perpendicular to v.
    t_mat U = unit<t_mat>(v.size(), v.size());
    const t_mat P = projector<t_mat, t_vec>(v, is_normalised);
    for (std::size_t i = 0; i < v.size(); ++i)
        for (std::size_t j = 0; j < v.size(); ++j)
            U(i, j) -= P(i, j);
    return U;
}

// Right-handed rotation about an axis; exact for the positive coordinate axes.
template <class t_mat, class t_vec>
t_mat rotation(const t_vec& axis, typename t_vec::value_type angle, bool is_normalised) {
    using T = typename t_vec::value_type;
    const T s = std::sin(angle), c = std::cos(angle);
    const T len = is_normalised ? T(1) : norm(axis);

    if (axis.size() == 3) {
        // Compares with len rather than 1, so the unscaled axis (0, 0, 5) also takes the z
        // shortcut. A negative axis does not match and goes through the general formula.
        auto equals = [&](T x, T y, T z) {
            return is_zero<T>(axis[0] - x) && is_zero<T>(axis[1] - y) && is_zero<T>(axis[2] - z);
        };
        const T rx[] = {1, 0, 0, 0, c, -s, 0, s, c};
        const T ry[] = {c, 0, s, 0, 1, 0, -s, 0, c};
        const T rz[] = {c, -s, 0, s, c, 0, 0, 0, 1};
        if (equals(len, 0, 0))
            return t_mat(3, 3, rx);
        if (equals(0, len, 0))
            return t_mat(3, 3, ry);
        if (equals(0, 0, len))
            return t_mat(3, 3, rz);
    }

    // skewsymmetric does not normalise, so it needs the unit axis n; the projectors get the
    // original axis with the flag and scale it themselves.
    t_vec n = axis;
    for (auto& x : n)
        x /= len;
    const t_mat P = projector<t_mat, t_vec>(axis, is_normalised);
    const t_mat O = ortho_projector<t_mat, t_vec>(axis, is_normalised);
    const t_mat S = skewsymmetric<t_mat, t_vec>(n);
    // P keeps the part along the axis, c * O scales the perpendicular part, and s * S adds that
    // part turned by 90 degrees. At angle 0 this is P + O, the identity.
    t_mat R(3, 3);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            R(i, j) = P(i, j) + c * O(i, j) + s * S(i, j);
    return R;
}

}  // namespace numx

// ----------------------------------------------------------------------------
// operators
// ----------------------------------------------------------------------------
namespace numx_ops {

using numx::is_mat;
using numx::is_vec;

// Argument-dependent lookup on numx types does not reach this namespace, so callers must bring the
// operators in with a using directive or declaration.
template <is_vec t_vec>
t_vec operator-(const t_vec& a) {
    t_vec r = a;
    for (auto& x : r)
        x = -x;
    return r;
}

// The loop runs over a's length, so b must be at least as long.
template <is_vec t_vec>
t_vec operator+(const t_vec& a, const t_vec& b) {
    t_vec r = a;
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] += b[i];
    return r;
}

template <is_vec t_vec>
t_vec operator-(const t_vec& a, const t_vec& b) {
    t_vec r = a;
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] -= b[i];
    return r;
}

// The sum is complete before it is assigned, so a += a works.
template <is_vec t_vec>
t_vec& operator+=(t_vec& a, const t_vec& b) {
    a = a + b;
    return a;
}

template <is_vec t_vec>
t_vec& operator-=(t_vec& a, const t_vec& b) {
    a = a - b;
    return a;
}

// The scalar's type follows from the vector and is not deduced, so v * 2 compiles for a vector of
// reals.
template <is_vec t_vec>
t_vec operator*(const t_vec& a, typename t_vec::value_type s) {
    t_vec r = a;
    for (auto& x : r)
        x *= s;
    return r;
}

template <is_vec t_vec>
t_vec operator*(typename t_vec::value_type s, const t_vec& a) {
    return a * s;
}

// For integer elements the division truncates toward zero: 7 / 2 gives 3.
template <is_vec t_vec>
t_vec operator/(const t_vec& a, typename t_vec::value_type s) {
    t_vec r = a;
    for (auto& x : r)
        x /= s;
    return r;
}

template <is_vec t_vec>
t_vec& operator/=(t_vec& a, typename t_vec::value_type s) {
    a = a / s;
    return a;
}

template <is_mat t_mat>
t_mat operator-(const t_mat& A) {
    t_mat R = A;
    for (auto& x : R.data())
        x = -x;
    return R;
}

// Pairs elements by flat position and takes the shape from A, so both matrices need the same
// shape.
template <is_mat t_mat>
t_mat operator+(const t_mat& A, const t_mat& B) {
    t_mat R = A;
    for (std::size_t i = 0; i < R.data().size(); ++i)
        R.data()[i] += B.data()[i];
    return R;
}

template <is_mat t_mat>
t_mat operator-(const t_mat& A, const t_mat& B) {
    t_mat R = A;
    for (std::size_t i = 0; i < R.data().size(); ++i)
        R.data()[i] -= B.data()[i];
    return R;
}

template <is_mat t_mat>
t_mat operator*(const t_mat& A, typename t_mat::value_type s) {
    t_mat R = A;
    for (auto& x : R.data())
        x *= s;
    return R;
}

template <is_mat t_mat>
t_mat operator*(typename t_mat::value_type s, const t_mat& A) {
    return A * s;
}

template <is_mat t_mat>
t_mat operator*(const t_mat& A, const t_mat& B) {
    return numx::prod(A, B);
}

// Multiplies from the right. prod writes to a separate matrix, so A stays readable until the
// assignment.
template <is_mat t_mat>
t_mat& operator*=(t_mat& A, const t_mat& B) {
    A = numx::prod(A, B);
    return A;
}

// The two concepts keep this overload apart from the matrix product and from scaling by a number.
template <is_mat t_mat, is_vec t_vec>
t_vec operator*(const t_mat& M, const t_vec& v) {
    return numx::prod_mv(M, v);
}

}  // namespace numx_ops

// The aliases every subsystem computes with.
using t_real = numx::t_real;
using t_int = numx::t_int;
using t_vec = numx::vec<t_real, numx::t_dyn>;
using t_vec_int = numx::vec<t_int, numx::t_dyn>;
using t_vec2 = numx::vec<t_real, numx::t_arr2>;
using t_vec2_int = numx::vec<t_int, numx::t_arr2>;
using t_mat = numx::mat<t_real, numx::t_dyn>;
using t_mat22 = numx::mat<t_real, numx::t_arr4>;
