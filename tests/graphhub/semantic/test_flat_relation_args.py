"""flat_relation_data_from_pyg: the native decoding of flat tuples into per-relation tables."""

import pytest

torch = pytest.importorskip("torch")
from torch_geometric.data import Data  # noqa: E402

from vantrel.encoders.flat_data import flat_relation_data_from_pyg  # noqa: E402

from .conftest import random_blocksworld  # noqa: E402


def reference(relation, arg_start, args, arities, names):
    """Tuple by tuple: each relation's rows in tuple order."""
    rows = {name: [] for name in names}
    for r, s in zip(relation.tolist(), arg_start.tolist()):
        rows[names[r]].append(args[s:s + arities[r]].tolist())
    return rows


@pytest.mark.parametrize("config", [{}, {"support_literals": True, "max_goal_level": 1, "include_zarn_edges": True,
                                         "target_sources": ["actions", "goals"]}])
def test_tables_equal_the_tuples_relation_by_relation(g, bw, config):
    import numpy as np

    rng = np.random.default_rng(3)
    data = bw.engine(**config).encode_batch([random_blocksworld(g, bw, rng, n) for n in (3, 5, 4)]).as_pyg()
    expected = reference(data.flat_tuple_relation, data.flat_tuple_arg_start, data.flat_tuple_args,
                         data.flat_relation_encoded_arities, data.flat_relation_names)
    assert list(data.flat_relation_args) == list(data.flat_relation_names)
    for name, table in data.flat_relation_args.items():
        k = data.flat_relation_encoded_arities[data.flat_relation_names.index(name)]
        assert table.dtype == torch.int64 and table.shape == (len(expected[name]), k)
        assert table.tolist() == expected[name]
    assert data.flat_tuple_batch.tolist() == sum(([g_] * n for g_, n in enumerate(data.flat_num_tuples.tolist())), [])


def flat(relation, arg_start, args, arities=(2, 1), num_nodes=4, per_graph=None):
    data = Data(x=torch.zeros(num_nodes, 1))
    data.flat_relation_names = ["on", "clear"]
    data.flat_relation_encoded_arities = list(arities)
    data.flat_tuple_relation = torch.tensor(relation, dtype=torch.long)
    data.flat_tuple_arg_start = torch.tensor(arg_start, dtype=torch.long)
    data.flat_tuple_args = torch.tensor(args, dtype=torch.long)
    if per_graph is not None:
        data.flat_num_tuples = torch.tensor(per_graph, dtype=torch.long)
    return data


def test_small_batch_spelled_out():
    data = flat_relation_data_from_pyg(flat([1, 0, 1], [0, 1, 3], [3, 0, 1, 2], per_graph=[1, 2]),
                                       schema_fingerprint=2**64 - 1)
    assert data.flat_relation_args["on"].tolist() == [[0, 1]] and data.flat_relation_args["clear"].tolist() == [[3], [2]]
    assert data.flat_tuple_batch.tolist() == [0, 1, 1] and data.schema_fingerprint == 2**64 - 1
    empty = flat_relation_data_from_pyg(flat([], [], []), schema_fingerprint=0)
    assert empty.flat_relation_args["on"].shape == (0, 2) and empty.flat_tuple_batch.tolist() == []


@pytest.mark.parametrize("data, message", [
    (flat([0], [0], [0, 1], arities=(2, 1, 1)), "flat relation tables disagree: 2 names but 3 encoded arities"),
    (flat([2], [0], [0, 1]), r"flat_tuple_relation holds ids outside 0\.\.1"),
    (flat([-1], [0], [0, 1]), r"flat_tuple_relation holds ids outside 0\.\.1"),
    (flat([0, 1], [0], [0, 1, 2]), "flat_tuple_arg_start has 1 entries for 2 tuples"),
    (flat([0, 1], [0, 1], [0, 1, 2]), "flat_tuple_arg_start does not match the encoded arities of the tuples"),
    (flat([0], [0], [0, 1, 2]), "flat_tuple_arg_start does not match the encoded arities of the tuples"),
    (flat([0], [0], [0, 1], arities=(2**62, 1)), "flat_tuple_arg_start does not match the encoded arities"),
    (flat([0], [0], [0, 4]), r"flat_tuple_args holds node indices outside 0\.\.3"),
    (flat([0], [0], [-1, 0]), r"flat_tuple_args holds node indices outside 0\.\.3"),
    (flat([0], [0], [0, 1], arities=(2, -1)), "flat_relation_encoded_arities holds a negative arity"),
    (flat([0], [0], [0, 1], per_graph=[-1, 2]), "flat_num_tuples holds a negative count"),
    (flat([0, 1], [0, 2], [0, 1, 2], per_graph=[1, 0]), "flat_num_tuples does not sum to the 2 entries of "
                                                         "flat_tuple_relation"),
])
def test_tuples_that_do_not_match_the_tables_are_refused(data, message):
    with pytest.raises(ValueError, match=f"^{message}"):
        flat_relation_data_from_pyg(data, schema_fingerprint=0)


@pytest.mark.parametrize("num_nodes, per_graph, message", [
    (4, [2**62, 2**62], "flat_num_tuples does not sum to the 1 entries of flat_tuple_relation"),
    (4, [1, 2**63 - 1], "flat_num_tuples does not sum to the 1 entries of flat_tuple_relation"),
    (-2**63, None, r"flat_tuple_args holds node indices outside 0\.\.-1"),
])
def test_counts_of_any_size_are_refused_without_overflow(num_nodes, per_graph, message):
    from vantrel._graphhub import _decode_flat_relation_args

    def tensor(values):
        return torch.tensor(values, dtype=torch.long)

    with pytest.raises(ValueError, match=f"^{message}$"):
        _decode_flat_relation_args(["on"], [2], tensor([0]), tensor([0]), tensor([0, 1]), num_nodes,
                                   None if per_graph is None else tensor(per_graph))


def test_fingerprint_out_of_range_is_refused():
    with pytest.raises(ValueError, match="schema_fingerprint out of range"):
        flat_relation_data_from_pyg(flat([], [], []), schema_fingerprint=2**64)
