// Python classes of Schema, its records and the three graph-field enumerations.

#include <Python.h>

#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "vantrel/batch_builder.hpp"
#include "vantrel/map_view.hpp"
#include "vantrel/native_instance.hpp"
#include "vantrel/registration.hpp"
#include "vantrel/schema.hpp"
#include "vantrel/schema_dict.hpp"

namespace vantrel {

namespace {

// Sequences that may replace a list attribute: str and bytes are sequences too, but
// never what the caller meant.
bool is_replacement_sequence(nb::handle value) {
    PyObject* p = value.ptr();
    // Lists and tuples pass; "abc" is refused even though it is a sequence of one-character
    // strings.
    return PySequence_Check(p) && !PyUnicode_Check(p) && !PyBytes_Check(p) && !PyByteArray_Check(p);
}

template <class T>
std::vector<T> copy_items(nb::handle value, const char* attr, const char* item_type) {
    // One message serves every failure; for "edge_types" and "EdgeType" it reads
    // "Schema.edge_types must be a sequence of EdgeType".
    const std::string message = std::string("Schema.") + attr + " must be a sequence of " + item_type;
    if (!is_replacement_sequence(value)) throw nb::type_error(message.c_str());
    // PySequence_Fast yields a list or tuple whose item array can be read directly; the items are
    // then checked one by one.
    nb::object fast = nb::steal(PySequence_Fast(value.ptr(), message.c_str()));
    if (!fast.is_valid()) throw nb::python_error();
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.ptr());
    PyObject** items = PySequence_Fast_ITEMS(fast.ptr());
    std::vector<T> out;
    out.reserve(static_cast<std::size_t>(n));
    // Every item is converted into the local vector before the schema is touched, so a bad item
    // throws and the schema keeps its old list.
    for (Py_ssize_t i = 0; i < n; ++i) {
        nb::handle item(items[i]);
        if constexpr (std::is_same_v<T, std::string>) {
            // Only real str items are accepted; there is no str() conversion of other objects.
            if (!PyUnicode_Check(item.ptr())) throw nb::type_error(message.c_str());
            out.push_back(nb::cast<std::string>(item));
        } else {
            if (!nb::isinstance<T>(item)) throw nb::type_error(message.c_str());
            // The item's record is copied into the new vector, so later edits to the Python object
            // do not reach the schema.
            out.push_back(nb::cast<const T&>(item));
        }
    }
    return out;
}

// Elements handed out earlier refer into the old vector: keep its buffer alive with
// the schema's Python object instead of freeing it under them.
template <class T>
void replace_keeping_old(nb::handle owner, std::vector<T>& target, std::vector<T>&& replacement) {
    // An empty vector has handed out no elements, so it can simply be replaced.
    if (target.empty()) {
        target = std::move(replacement);
        return;
    }
    // Moving a vector keeps its buffer, so elements already handed out still point at valid
    // records.
    auto* old = new std::vector<T>(std::move(target));
    target = std::move(replacement);
    // The heap copy is deleted by the callback only once owner itself is destroyed.
    nb::detail::keep_alive(owner.ptr(), old, [](void* p) noexcept { delete static_cast<std::vector<T>*>(p); });
}

template <class T>
void def_record_list(nb::class_<Schema>& cls, const char* attr, std::vector<T> Schema::*member, const char* item_type) {
    cls.def_prop_rw(
        attr,
        [member](nb::pointer_and_handle<Schema> self) {
            // A fresh list is built on every read; each item refers into the schema's vector and
            // keeps the schema alive, so edits through it change the schema, until the list is
            // replaced and they then edit the retained old vector.
            nb::list out;
            for (T& item : self.p->*member) out.append(nb::cast(&item, nb::rv_policy::reference_internal, self.h));
            return out;
        },
        [member, attr, item_type](nb::pointer_and_handle<Schema> self, nb::handle value) {
            // copy_items throws before target is changed, so a failed assignment leaves the list
            // as it was.
            replace_keeping_old(self.h, self.p->*member, copy_items<T>(value, attr, item_type));
        });
}

// Every text of a schema is (part of) a key, and a stored batch reads keys back only up to a
// NUL: a text holding one would come back changed, and the schema's fingerprint with it. So
// the setters refuse it by the builder's rule, and the record keeps its value.
template <class Record>
void def_key_text(nb::class_<Record>& cls, const char* name, std::string Record::*member, const char* what) {
    cls.def_prop_rw(
        name, [member](const Record& r) -> const std::string& { return r.*member; },
        [member, what](Record& r, std::string value) {
            // The check comes before the assignment, so a refused value leaves the old text in
            // place.
            check_no_nul(what, value);
            r.*member = std::move(value);
        });
}

nb::dict flags_to_dict(const FlagMap& flags) {
    nb::dict out;
    // Keys are built with their explicit size, so the stored text is passed on whole.
    for (const auto& [key, value] : flags) out[nb::str(key.data(), key.size())] = value;
    return out;
}

FlagMap flags_from_dict(const nb::dict& d) {
    // The dict is parsed into a local map, so a bad entry throws before the schema's flags are
    // replaced.
    FlagMap flags;
    for (auto [key, value] : d) {
        // PyBool_Check is strict: {"x": 1} is refused, and only True or False are accepted.
        if (!PyUnicode_Check(key.ptr()) || !PyBool_Check(value.ptr()))
            throw nb::type_error("Schema.flags must be a dict of str to bool");
        std::string text = nb::cast<std::string>(key);
        check_no_nul("schema flag", text);
        // Comparing with Py_True by identity works because the value has just been checked to be a
        // bool.
        flags.insert_or_assign(std::move(text), value.ptr() == Py_True);
    }
    return flags;
}

}  // namespace

void register_schema(nb::module_& m) {
    // Registers the map-view type over FlagMap that flags_view returns.
    register_map_view<FlagMap>(m);

    nb::enum_<GraphFieldDType>(m, "GraphFieldDType")
        .value("F32", GraphFieldDType::F32)
        .value("I64", GraphFieldDType::I64);
    nb::enum_<GraphFieldMode>(m, "GraphFieldMode")
        .value("STACK", GraphFieldMode::STACK)
        .value("CAT", GraphFieldMode::CAT)
        .value("RAGGED_CAT", GraphFieldMode::RAGGED_CAT)
        .value("CONST", GraphFieldMode::CONST);
    nb::enum_<GraphFieldInc::Kind>(m, "GraphFieldIncKind")
        .value("NONE", GraphFieldInc::Kind::NONE)
        .value("NODE_OFFSET", GraphFieldInc::Kind::NODE_OFFSET)
        .value("FIELD_OFFSET", GraphFieldInc::Kind::FIELD_OFFSET);

    nb::class_<GraphFieldInc> inc(m, "GraphFieldInc");
    inc.def(nb::init<>()).def_rw("kind", &GraphFieldInc::kind);
    def_key_text(inc, "node_type", &GraphFieldInc::node_type, "node type");
    def_key_text(inc, "field_key", &GraphFieldInc::field_key, "graph field key");

    nb::class_<EdgeType> edge_type(m, "EdgeType");
    edge_type.def(nb::init<>());
    def_key_text(edge_type, "src", &EdgeType::src, "node type");
    def_key_text(edge_type, "rel", &EdgeType::rel, "relation");
    def_key_text(edge_type, "dst", &EdgeType::dst, "node type");

    nb::class_<NodeTensorSpec> node_tensor(m, "NodeTensorSpec");
    node_tensor.def(nb::init<>());
    def_key_text(node_tensor, "node_type", &NodeTensorSpec::node_type, "node type");
    def_key_text(node_tensor, "attr", &NodeTensorSpec::attr, "attribute name");
    def_key_text(node_tensor, "key", &NodeTensorSpec::key, "column key");

    nb::class_<EdgeTensorSpec> edge_tensor(m, "EdgeTensorSpec");
    edge_tensor.def(nb::init<>()).def_rw("edge_type", &EdgeTensorSpec::edge_type);
    def_key_text(edge_tensor, "attr", &EdgeTensorSpec::attr, "attribute name");
    def_key_text(edge_tensor, "key", &EdgeTensorSpec::key, "column key");
    def_key_text(edge_tensor, "part", &EdgeTensorSpec::part, "edge tensor part");

    nb::class_<GraphTensorSpec> graph_tensor(m, "GraphTensorSpec");
    graph_tensor.def(nb::init<>());
    def_key_text(graph_tensor, "attr", &GraphTensorSpec::attr, "graph attribute");
    def_key_text(graph_tensor, "key", &GraphTensorSpec::key, "graph field key");
    def_key_text(graph_tensor, "ptr_key", &GraphTensorSpec::ptr_key, "ptr key");
    // def_rw hands `inc` out as a reference into the spec that keeps the spec alive; an assigned
    // GraphFieldInc is copied in, and its texts passed the rule when they were set.
    graph_tensor.def_rw("mode", &GraphTensorSpec::mode)
        .def_rw("dtype", &GraphTensorSpec::dtype)
        .def_rw("dim", &GraphTensorSpec::dim)
        .def_rw("cat_dim", &GraphTensorSpec::cat_dim)
        .def_rw("inc", &GraphTensorSpec::inc);

    nb::class_<Schema> cls(m, "Schema");
    cls.def(nb::init<>()).def_rw("version", &Schema::version);
    def_key_text(cls, "graph_kind", &Schema::graph_kind, "graph kind");
    // The getter returns a copy converted to a new list, so appending to it does not change the
    // schema; the setter checks every name before assigning any.
    cls.def_prop_rw("node_types", [](const Schema& s) { return s.node_types; },
                    [](Schema& s, nb::handle value) {
                        std::vector<std::string> types = copy_items<std::string>(value, "node_types", "str");
                        for (const std::string& type : types) check_no_nul("node type", type);
                        s.node_types = std::move(types);
                    });
    def_record_list<EdgeType>(cls, "edge_types", &Schema::edge_types, "EdgeType");
    def_record_list<NodeTensorSpec>(cls, "node_tensors", &Schema::node_tensors, "NodeTensorSpec");
    def_record_list<EdgeTensorSpec>(cls, "edge_tensors", &Schema::edge_tensors, "EdgeTensorSpec");
    def_record_list<GraphTensorSpec>(cls, "graph_tensors", &Schema::graph_tensors, "GraphTensorSpec");
    // The property returns a new dict each time, unlike flags_view, which refers to the schema's
    // own map.
    cls.def_prop_rw(
        "flags", [](const Schema& s) { return flags_to_dict(s.flags); },
        [](Schema& s, const nb::dict& d) { s.flags = flags_from_dict(d); });

    cls.def("flags_view",
            [](nb::handle self) {
                // The native Schema is fetched from self, with this message used when self is not
                // a valid instance.
                Schema& schema = native_instance<Schema>(self, "Schema.flags_view called with invalid instance");
                // The view is tied to self, so it reads the live flags of this schema.
                return make_map_view<FlagMap>(self, schema.flags);
            },
            nb::sig("def flags_view(self) -> _MapView_str_bool"))
        .def("validate", [](const Schema& s) { s.validate(); })
        .def("to_dict", [](const Schema& s) { return schema_to_dict(s); })
        .def_static("from_dict", [](const nb::dict& d) { return schema_from_dict(d); }, nb::arg("d"));
    // Class attribute naming the methods that return map views.
    cls.attr("__vantrel_map_view_methods__") = nb::make_tuple("flags_view");
}

}  // namespace vantrel
