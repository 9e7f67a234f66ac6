// _decode_flat_relation_args: the native half of vantrel.encoders.flat_data, which hands it the
// relation tables and the tuple tensors of a flat-relation PyG object.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/vector.h>

#include "semantic_bindings.hpp"
#include "vantrel/dlpack_export.hpp"
#include "vantrel/python_access.hpp"
#include "vantrel/semantic/flat_relation_args.hpp"

namespace vantrel {

namespace {

using IndexArray = nb::ndarray<const std::int64_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;

// Views the array's contiguous int64 data without copying; the span is valid only while the array
// lives.
std::span<const std::int64_t> values_of(const IndexArray& array) { return {array.data(), array.shape(0)}; }

// Hands the vector's buffer to a 2-D DLPack capsule of shape rows x cols and wraps the capsule as
// a tensor.
nb::object tensor_of(std::vector<std::int64_t>&& values, std::size_t rows, std::size_t cols) {
    return dlpack_utils::capsule_to_tensor(dlpack_utils::vector_to_dlpack_2d<std::int64_t>(std::move(values), rows, cols));
}

// Relation name -> (tuples, arity) table, each a view of the one tensor of its arity, and the
// graph of each tuple.
nb::tuple decode(const nb::list& names, const std::vector<std::int64_t>& arities, const IndexArray& relation,
                 const IndexArray& arg_start, const IndexArray& args, std::optional<std::int64_t> num_nodes,
                 std::optional<IndexArray> per_graph) {
    // The decoder receives the relation count, the arities and the three index arrays. Its result
    // holds by_arity, the tuple values grouped per arity, and counts, the number of tuples of each
    // relation.
    FlatRelationArgs decoded = decode_flat_relation_args(nb::len(names), arities, values_of(relation),
                                                         values_of(arg_start), values_of(args), num_nodes);
    // Without per_graph, every tuple is assigned to graph 0; with it, flat_tuple_graphs gives the
    // graph of each of the relation.shape(0) tuples.
    std::vector<std::int64_t> graphs = per_graph ? flat_tuple_graphs(values_of(*per_graph), relation.shape(0))
                                                 : std::vector<std::int64_t>(relation.shape(0), 0);

    // One table slot per relation, indexed like names and arities.
    std::vector<nb::object> tables(arities.size());
    // Relations of the same arity k share one tensor: their rows are laid out in relation order
    // and split back apart by their counts.
    for (auto& [k, values] : decoded.by_arity) {
        nb::list sections;
        std::size_t rows = 0;
        for (std::size_t r = 0; r < arities.size(); ++r) {
            if (arities[r] != k) continue;
            // Example: with arities [2, 1, 2] and counts [3, 4, 5], arity 2 gives sections [3, 5]
            // and 8 rows; the 8 x 2 tensor splits into 3 x 2 and 5 x 2 pieces for relations 0 and
            // 2.
            sections.append(decoded.counts[r]);
            rows += static_cast<std::size_t>(decoded.counts[r]);
        }
        nb::object pieces = tensor_of(std::move(values), rows, static_cast<std::size_t>(k)).attr("split")(sections);
        // next walks the pieces in the same relation order used to build sections, so the i-th
        // piece goes to the i-th relation of arity k.
        std::size_t next = 0;
        for (std::size_t r = 0; r < arities.size(); ++r)
            if (arities[r] == k) tables[r] = pieces[nb::int_(next++)];
    }
    nb::dict out;
    // Names are converted with str() for the keys; if a name repeats, the later relation's table
    // replaces the earlier one.
    for (std::size_t r = 0; r < arities.size(); ++r) out[nb::str(names[r])] = tables[r];
    // The per-tuple graph indices become a 1-D tensor, the second element of the result.
    nb::object batch = dlpack_utils::capsule_to_tensor(dlpack_utils::vector_to_dlpack_1d<std::int64_t>(std::move(graphs)));
    return nb::make_tuple(out, batch);
}

}  // namespace

void register_flat_relation_args(nb::module_& m) {
    // num_nodes and per_graph accept None, which reaches decode as an empty optional. The explicit
    // signature describes the array arguments as object.
    m.def("_decode_flat_relation_args", &decode, nb::arg("names"), nb::arg("arities"), nb::arg("relation"),
          nb::arg("arg_start"), nb::arg("args"), nb::arg("num_nodes").none(), nb::arg("per_graph").none(),
          nb::sig("def _decode_flat_relation_args(names: list, arities: list[int], relation: object, "
                  "arg_start: object, args: object, num_nodes: int | None, per_graph: object | None) "
                  "-> tuple[dict, object]"));
}

}  // namespace vantrel
