#pragma once
// Cached access to the Python modules and callables the native code calls, and small
// conversions shared by several bindings. Every getter imports or looks up once per
// process and returns a borrowed handle that lives until the process ends.

#include <cstdint>
#include <string>
#include <vector>

#include <nanobind/nanobind.h>
// Every binding file converts std::string; all must see the same caster, or nb::cast<std::string>
// instantiations differ between files and the linker may keep the one that cannot convert.
#include <nanobind/stl/string.h>

namespace vantrel::py {

namespace nb = nanobind;

nb::handle builtins_module();
nb::handle pickle_module();
nb::handle types_module();
nb::handle torch_module();
nb::handle torch_geometric_data_module();
nb::handle vantrel_module();
nb::handle vantrel_core_module();
nb::handle vantrel_flat_data_module();
nb::handle vantrel_pyg_module();
nb::handle vantrel_restricted_pickle_module();
nb::handle vantrel_atomic_file_module();
nb::handle operator_module();
nb::handle numpy_module();

nb::handle builtins_object_setattr();
nb::handle builtins_open();
nb::handle builtins_tuple_ctor();
nb::handle builtins_type_type();
nb::handle builtins_str_type();
nb::handle builtins_float_type();
nb::handle builtins_int_type();
nb::handle pickle_dumps();
nb::handle pickle_loads();
nb::handle pickle_dump();
nb::handle pickle_load();
nb::handle mapping_proxy_type_ctor();
nb::handle torch_tensor_type();
nb::handle torch_equal_fn();
nb::handle torch_as_tensor_fn();
nb::handle torch_from_dlpack_fn();
nb::handle torch_utils_dlpack_from_dlpack_fn();
nb::handle torch_device_ctor();
nb::handle torch_stack_fn();
nb::handle torch_cat_fn();
nb::handle torch_zeros_fn();
nb::handle torch_empty_fn();
nb::handle torch_float32_dtype();
nb::handle torch_int64_dtype();
nb::handle torch_geometric_batch_ctor();
nb::handle torch_geometric_heterodata_ctor();
nb::handle torch_geometric_data_ctor();
nb::handle vantrel_core_batch_encoding_cls();
nb::handle vantrel_batch_encoding_loader();
nb::handle vantrel_flat_relation_data_from_pyg_fn();
// vantrel.pyg: the Data and HeteroData classes of as_pyg's results, their layout records and
// the dict that keeps one layout per kind of encoding.
nb::handle vantrel_pyg_data_cls();
nb::handle vantrel_pyg_hetero_data_cls();
nb::handle vantrel_pyg_layout_ctor();
nb::handle vantrel_pyg_field_rule_ctor();
nb::handle vantrel_pyg_layouts();
// pickle.loads and pickle.load that refuse every global outside the allow-list of stored
// encodings.
nb::handle vantrel_restricted_loads_fn();
nb::handle vantrel_restricted_load_fn();
// write(path, write_content): write_content fills a temporary file that then replaces path.
nb::handle vantrel_replace_file_fn();
nb::handle operator_eq_fn();
nb::handle numpy_array_type();
nb::handle numpy_array_equal_fn();

// A new, empty torch_geometric.data.Batch(_base_cls=HeteroData). PyG's metaclass builds a
// throw-away class and inspects a signature on every such call; the resolved class is
// looked up once and instantiated directly.
nb::object new_torch_geometric_hetero_batch();
// The same for torch_geometric.data.Batch(_base_cls=Data).
nb::object new_torch_geometric_data_batch();
// New, empty vantrel.pyg.VantrelData and VantrelHeteroData, and batches of them.
nb::object new_vantrel_data();
nb::object new_vantrel_hetero_data();
nb::object new_vantrel_data_batch();
nb::object new_vantrel_hetero_batch();

// UTF-8 text of str(obj), cut at an embedded NUL. Text that has no UTF-8 form raises.
std::string to_std_string(nb::handle obj);
// The same text whole, embedded NULs included, for readers that refuse a NUL instead of cutting it.
std::string to_whole_std_string(nb::handle obj);
nb::object mapping_proxy(const nb::dict& d);
void set_python_attribute(nb::handle obj, nb::str name, nb::handle value);
void set_python_attribute(nb::handle obj, const std::string& name, nb::handle value);
nb::object flatten_single_graph_metadata_list(nb::handle obj);
// New reference to a torch.Tensor made from obj.
nb::object to_torch_tensor_impl(PyObject* obj);

}  // namespace vantrel::py
