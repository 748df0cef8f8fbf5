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
