"""Script containers and raw arrays."""
import pytest

import _movrane_py as m
import movrane_py as mp


def test_array_real4_reads_forward_and_reverse():
    arr = mp.ArrayReal4((1, 2, 3, 4))
    assert [arr[i] for i in range(4)] == [1, 2, 3, 4]
    assert arr[-1] == 4
    assert list(arr[::-1]) == [4, 3, 2, 1]
    assert list(arr[:]) == [1, 2, 3, 4]
    arr[::-1] = (5, 6, 7, 8)
    assert list(arr) == [8, 7, 6, 5]
    arr.fill(0.5)
    assert list(arr) == [0.5] * 4
    assert len(arr) == 4 and arr.size() == 4 and not arr.empty()


@pytest.mark.parametrize(
    "action, exc, message",
    [
        (lambda a: a.__delitem__(0), ValueError, "std::array object does not support item deletion"),
        (lambda a: a.__delitem__(slice(0, 4)), ValueError, "std::array object does not support item deletion"),
        (lambda a: a.__delslice__(0, 2), ValueError, "std::array object does not support item deletion"),
        (lambda a: a[1:3], ValueError, "std::array object only supports getting a slice that is the size of the array"),
        (lambda a: a.__setitem__(slice(0, 2), (9, 9, 9, 9)), ValueError,
         "std::array object only supports setting a slice that is the size of the array"),
        (lambda a: a[4], IndexError, "index out of range"),
        (lambda a: a[-5], IndexError, "index out of range"),
    ],
)
def test_array_real4_errors(action, exc, message):
    arr = mp.ArrayReal4((1, 2, 3, 4))
    with pytest.raises(exc) as info:
        action(arr)
    assert str(info.value) == message
    assert list(arr) == [1, 2, 3, 4]


def test_vector_of_pairs_behaves_like_a_python_sequence():
    vec = mp.VectorPairRealReal()
    with pytest.raises(IndexError, match="^pop from empty container$"):
        vec.pop()
    for pair in ((1, 2), (3, 4), (5, 6)):
        vec.append(pair)
    assert vec[-1] == (5.0, 6.0)
    assert list(vec[::2]) == [(1.0, 2.0), (5.0, 6.0)]
    assert isinstance(vec[0:2], mp.VectorPairRealReal)
    vec.push_back(mp.PairRealReal(7, 8))
    vec.insert(vec.begin(), (0, 0))
    assert [p[0] for p in vec] == [0, 1, 3, 5, 7]
    assert vec.pop() == (7.0, 8.0)
    del vec[0]
    vec.erase(vec.begin(), vec.begin() + 1)
    assert list(vec) == [(3.0, 4.0), (5.0, 6.0)]
    vec.resize(3, (9, 9))
    assert vec.back() == (9.0, 9.0)
    with pytest.raises(IndexError, match="^index out of range$"):
        vec[3]


def test_vector_of_arrays_takes_sequences_and_array_handles():
    vec = mp.VectorArrayReal4([(1, 2, 3, 4)])
    vec.append(mp.ArrayReal4((5, 6, 7, 8)))
    assert vec.front() == (1.0, 2.0, 3.0, 4.0)
    assert vec[1] == (5.0, 6.0, 7.0, 8.0)
    assert vec.size() == 2
    copy = mp.VectorArrayReal4(vec)
    copy.clear()
    assert len(vec) == 2 and len(copy) == 0
    sized = mp.VectorArrayReal4(2, (1, 1, 1, 1))
    assert list(sized) == [(1.0,) * 4] * 2


@pytest.mark.parametrize("value", [(1, 2, 3), (1, 2, 3, 4, 5), (1, 2, "3", 4), 5])
def test_wrong_array_value_fails_conversion(value):
    with pytest.raises(TypeError) as info:
        m.VectorArrayReal4_append(m.new_VectorArrayReal4(), value)
    assert str(info.value).startswith("in method 'VectorArrayReal4_append', argument 2 of type ")


def test_iterator_walks_and_stops():
    vec = mp.VectorPairRealReal([(1, 2), (3, 4)])
    it = vec.iterator()
    assert it.next() == (1.0, 2.0)
    assert it.next() == (3.0, 4.0)
    with pytest.raises(StopIteration):
        it.next()
    assert it.previous() == (3.0, 4.0)
    assert it.previous() == (1.0, 2.0)
    with pytest.raises(StopIteration):
        it.previous()


def test_pairs():
    pair = mp.PairRealReal(1, 2.5)
    assert (pair.first, pair.second) == (1.0, 2.5)
    pair.second = 4
    assert mp.PairRealReal(pair).second == 4.0
    flagged = mp.PairBoolString(True, "Ünïcode")
    assert (flagged.first, flagged.second) == (True, "Ünïcode")
    with pytest.raises(TypeError):
        mp.PairBoolString(1, "x")


class TestMemManager:
    def test_writes_inside_the_array(self):
        mgr = mp.MemManager()
        arr = mgr.NewRealArray(3)
        for i in range(3):
            assert mgr.SetRealArray(arr, i, 1.5 * i) is None

    @pytest.mark.parametrize("index", [3, 4, 1000])
    def test_index_at_or_beyond_length_is_refused(self, index):
        mgr = mp.MemManager()
        arr = mgr.NewRealArray(3)
        with pytest.raises(IndexError, match="^index out of range$"):
            mgr.SetRealArray(arr, index, 1.0)

    def test_empty_array_takes_no_index(self):
        mgr = mp.MemManager()
        with pytest.raises(IndexError, match="^index out of range$"):
            mgr.SetRealArray(mgr.NewRealArray(0), 0, 1.0)

    def test_foreign_array_is_refused(self):
        first, second = mp.MemManager(), mp.MemManager()
        arr = first.NewRealArray(2)
        with pytest.raises(ValueError):
            second.SetRealArray(arr, 0, 1.0)
        with pytest.raises(ValueError):
            first.SetRealArray(None, 0, 1.0)
        with pytest.raises(ValueError):
            first.SetRealArray(mp.TasCalculator().GetScatteringSenses(), 0, 1.0)


# Each case runs in its own interpreter: before these were refused, several of them crashed it.
# v holds (1, 2) and (3, 4), w (5, 6), e nothing. The outcome is the exception raised, or the
# repr of what the action's last expression gave; the contents afterwards show whether it
# changed anything, and a final append shows that the vectors are still sound.
ITERATOR_SCRIPT = """
import movrane_py as mp
v = mp.VectorPairRealReal([(1, 2), (3, 4)])
w = mp.VectorPairRealReal([(5, 6)])
e = mp.VectorPairRealReal()
*steps, last = {action!r}.split("; ")
try:
    for step in steps:
        exec(step)
    outcome = repr(eval(last))
except Exception as ex:
    outcome = type(ex).__name__ + ": " + str(ex)
print(outcome.splitlines()[0])
print([list(x) for x in (v, w, e)])
for x in (v, w, e):
    x.append((0, 0))
print([len(x) for x in (v, w, e)])
"""

V, W, E = [(1.0, 2.0), (3.0, 4.0)], [(5.0, 6.0)], []


@pytest.mark.parametrize(
    "action, outcome, contents",
    [
        # iterators of another container
        ("v.erase(w.begin())", "ValueError: iterator of another container", (V, W, E)),
        ("v.insert(w.begin(), (9, 9))", "ValueError: iterator of another container", (V, W, E)),
        ("v.insert(w.end(), 2, (9, 9))", "ValueError: iterator of another container", (V, W, E)),
        ("v.erase(w.begin(), w.end())", "ValueError: iterator of another container", (V, W, E)),
        ("v.erase(v.begin(), w.end())", "ValueError: iterator of another container", (V, W, E)),
        ("e.insert(w.begin(), (9, 9))", "ValueError: iterator of another container", (V, W, E)),
        ("v.erase(v.rbegin())",
         "TypeError: Wrong number or type of arguments for overloaded function 'VectorPairRealReal_erase'.", (V, W, E)),
        # a place where an element is needed, at the end and one before it
        ("v.erase(v.end())", "IndexError: iterator out of range", (V, W, E)),
        ("e.erase(e.end())", "IndexError: iterator out of range", (V, W, E)),
        ("v.erase(v.end() - 1)", "<SwigPyIterator>", ([V[0]], W, E)),
        ("v.insert(v.end(), (9, 9))", "<SwigPyIterator>", (V + [(9.0, 9.0)], W, E)),
        ("v.erase(v.end(), v.end())", "<SwigPyIterator>", (V, W, E)),
        ("v.erase(v.begin() + 1, v.begin())", "ValueError: range ends before it begins", (V, W, E)),
        # an iterator whose container has shrunk since
        ("it = v.end(); v.pop(); v.insert(it, (9, 9))", "IndexError: iterator out of range", ([V[0]], W, E)),
        ("it = v.begin() + 1; v.clear(); it.value()", "IndexError: iterator out of range", ([], W, E)),
        # stepping: to the end and no further
        ("it = v.begin(); it.incr(1); it.value()", "(3.0, 4.0)", (V, W, E)),
        ("it = v.begin(); it.incr(2); it.value()", "IndexError: iterator out of range", (V, W, E)),
        ("it = v.begin(); it.incr(3)", "IndexError: iterator out of range", (V, W, E)),
        ("it = v.begin(); it.incr(10**7)", "IndexError: iterator out of range", (V, W, E)),
        ("it = v.begin(); it.incr(10**7); it.value()", "IndexError: iterator out of range", (V, W, E)),
        ("it = v.begin(); it + 3", "TypeError: unsupported operand type(s) for +: 'SwigPyIterator' and 'int'", (V, W, E)),
        ("it = v.begin(); it += 3; it.value()", "IndexError: iterator out of range", (V, W, E)),
        ("it = v.end(); it.decr(3)", "IndexError: iterator out of range", (V, W, E)),
        ("it = v.begin(); it.next(); it.next()", "(3.0, 4.0)", (V, W, E)),
        ("it = v.begin(); it.next(); it.next(); it.next()", "StopIteration: ", (V, W, E)),
        ("it = v.end(); it.previous(); it.previous()", "(1.0, 2.0)", (V, W, E)),
        ("it = v.end(); it.previous(); it.previous(); it.previous()", "StopIteration: ", (V, W, E)),
        ("it = v.rbegin(); it.next(); it.next()", "(1.0, 2.0)", (V, W, E)),
        ("it = v.rbegin(); it.next(); it.next(); it.next()", "StopIteration: ", (V, W, E)),
        ("it = e.begin(); it.value()", "IndexError: iterator out of range", (V, W, E)),
        # an iterator stays valid while its container grows and moves, and keeps it alive
        ("it = v.begin() + 1; [v.append((7, 7)) for _ in range(1000)]; it.value()", "(3.0, 4.0)",
         (V + [(7.0, 7.0)] * 1000, W, E)),
        ("it = w.begin(); del w; import gc; gc.collect(); w = mp.VectorPairRealReal([(5, 6)]); it.value()",
         "(5.0, 6.0)", (V, W, E)),
        ("(v.end() - v.begin(), v.rend() - v.rbegin(), v.begin() == v.end() - 2)", "(2, 2, True)", (V, W, E)),
    ],
)
def test_iterator_misuse_raises_and_changes_nothing(run_script, action, outcome, contents):
    result = run_script(ITERATOR_SCRIPT.format(action=action))
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    if outcome == "<SwigPyIterator>":  # a returned iterator
        assert lines[0].startswith("<movrane_py.SwigPyIterator;")
    else:
        assert lines[0] == outcome
    assert eval(lines[1]) == list(contents)
    assert eval(lines[2]) == [len(c) + 1 for c in contents]


def test_array_iterators_are_bounded(run_script):
    result = run_script(
        """
        import movrane_py as mp
        a = mp.ArrayReal4((1, 2, 3, 4))
        print(list(a.begin()), list(a.rbegin()), (a.end() - 1).value(), (a.rend() - 1).value())
        it = a.begin()
        try:
            it.incr(5)
        except IndexError as ex:
            print(ex, it.value())
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["[1.0, 2.0, 3.0, 4.0] [4.0, 3.0, 2.0, 1.0] 4.0 1.0",
                                          "iterator out of range 1.0"]


# Python's own slicing of a list is the reference.
@pytest.mark.parametrize(
    "key",
    [slice(6, None), slice(5, None), slice(7, None), slice(10, 20), slice(0, None), slice(-1, None),
     slice(-7, 2), slice(-6, None), slice(None, 6), slice(None, 7), slice(2, 2), slice(4, 2), slice(6, 10, 2),
     slice(1, None, 2), slice(None, None, -1), slice(10, None, -1), slice(6, None, -2), slice(5, None, -2),
     slice(None, -7, -1), slice(-10, None, -1)],
)
def test_vector_slices_follow_python(key):
    items = [(float(i), float(-i)) for i in range(6)]
    vec = mp.VectorPairRealReal(items)
    assert list(vec[key]) == items[key]
    assert list(m.VectorPairRealReal___getitem__(vec, key)) == items[key]
    arrays = mp.VectorArrayReal4([(i, 0, 0, 0) for i in range(6)])
    assert [a[0] for a in arrays[key]] == [i for i in range(6)][key]


@pytest.mark.parametrize("key, ok", [
    (slice(None), True), (slice(0, 4), True), (slice(0, 5), True), (slice(-4, None), True), (slice(None, None, -1), True),
    (slice(4, None), False), (slice(3, None), False), (slice(0, 3), False), (slice(1, None), False),
    (slice(10, 20), False), (slice(None, None, 2), False),
])
def test_array_slices_are_whole_or_refused(key, ok):
    arr = mp.ArrayReal4((1, 2, 3, 4))
    if ok:
        assert list(arr[key]) == [1, 2, 3, 4][key]
    else:
        with pytest.raises(ValueError, match="^std::array object only supports getting a slice that is the size of the array$"):
            arr[key]
