// Dict form of Schema. It is embedded in every stored batch, so the key order and the
// optional keys are part of the file format.

#include "vantrel/schema_dict.hpp"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vantrel/batch_builder.hpp"
#include "vantrel/graph_field_dict.hpp"
#include "vantrel/python_access.hpp"
#include "vantrel/python_errors.hpp"

namespace vantrel {

namespace {

// Every text of a schema is (part of) a key, and a stored batch reads keys back only up to a
// NUL. The reader takes texts whole and refuses a NUL by the rule the schema's setters use,
// so that no dict, and no stored batch, gives a schema other than the one it describes.

// Text taken through str(): any object is accepted (3 -> "3", None -> "None").
std::string str_key_text(nb::handle value, const char* what) {
    std::string text = py::to_whole_std_string(value);
    check_no_nul(what, text);
    return text;
}

std::string str_text(const nb::dict& d, const char* key, const char* what) {
    nb::object value = d[key];
    return str_key_text(value, what);
}

// Text that must already be a str; anything else fails the binding layer's cast.
std::string exact_text(nb::handle value) { return nb::cast<std::string>(value); }

std::string exact_key_text(nb::handle value, const char* what) {
    std::string text = exact_text(value);
    check_no_nul(what, text);
    return text;
}

std::int32_t int32_value(nb::handle value) { return nb::cast<std::int32_t>(value); }

nb::list list_value(nb::handle value) { return nb::cast<nb::list>(value); }

// The items of a list, held by a tuple: str() of an item may run code that shrinks the
// list and would free an item still being read.
nb::tuple list_items(nb::handle value) {
    nb::list list = list_value(value);
    PyObject* items = PyList_AsTuple(list.ptr());
    if (items == nullptr) throw nb::python_error();
    return nb::steal<nb::tuple>(items);
}

nb::dict dict_value(nb::handle value) { return nb::cast<nb::dict>(value); }

// Reads one top-level key; any failure becomes "Schema key '<key>' parse failed: <text>".
template <class Read>
void read_wrapped(const nb::dict& d, const char* key, Read&& read) {
    if (!d.contains(key)) return;
    with_error_prefix(std::string("Schema key '") + key + "' parse failed: ", [&] {
        nb::object value = d[key];
        read(value);
    });
}

template <class ReadEntry>
void read_entries(const nb::dict& d, const char* key, ReadEntry&& read_entry) {
    if (!d.contains(key)) return;
    nb::object value = d[key];
    for (nb::handle item : list_items(value)) read_entry(dict_value(item));
}

GraphFieldInc read_inc(const nb::dict& entry) {
    GraphFieldInc inc;
    if (!entry.contains("inc")) return inc;
    nb::object inc_value = entry["inc"];
    nb::dict d = dict_value(inc_value);
    nb::object kind = d["kind"];
    inc.kind = parse_graph_field_inc_kind(exact_text(kind));
    if (inc.kind == GraphFieldInc::Kind::FIELD_OFFSET) {
        nb::object field_key = d["field_key"];
        inc.field_key = exact_key_text(field_key, "graph field key");
    } else if (inc.kind == GraphFieldInc::Kind::NODE_OFFSET) {
        nb::object node_type = d["node_type"];
        inc.node_type = exact_key_text(node_type, "node type");
    }
    return inc;
}

GraphTensorSpec read_graph_tensor(const nb::dict& entry) {
    GraphTensorSpec spec;
    spec.inc = read_inc(entry);
    nb::object mode = entry["mode"];
    nb::object dtype = entry["dtype"];
    spec.attr = str_text(entry, "attr", "graph attribute");
    spec.key = str_text(entry, "key", "graph field key");
    if (entry.contains("ptr_key")) spec.ptr_key = str_text(entry, "ptr_key", "ptr key");
    spec.mode = parse_graph_field_mode(exact_text(mode));
    spec.dtype = parse_graph_field_dtype(exact_text(dtype));
    if (entry.contains("dim")) {
        nb::object dim = entry["dim"];
        spec.dim = int32_value(dim);
    }
    if (entry.contains("cat_dim")) {
        nb::object cat_dim = entry["cat_dim"];
        spec.cat_dim = normalized_cat_dim(int32_value(cat_dim));
    }
    return spec;
}

nb::str text(const std::string& s) { return nb::str(s.data(), s.size()); }

// One entry of the written lists per record; keys in file order, optional keys only when set.
nb::dict to_entry(const EdgeType& e) {
    nb::dict entry;
    entry["src"] = text(e.src);
    entry["rel"] = text(e.rel);
    entry["dst"] = text(e.dst);
    return entry;
}

nb::dict to_entry(const NodeTensorSpec& n) {
    nb::dict entry;
    entry["node_type"] = text(n.node_type);
    entry["attr"] = text(n.attr);
    entry["key"] = text(n.key);
    return entry;
}

nb::dict to_entry(const EdgeTensorSpec& e) {
    nb::dict entry;
    entry["edge_type"] = e.edge_type;
    entry["attr"] = text(e.attr);
    if (!e.part.empty()) entry["part"] = text(e.part);
    entry["key"] = text(e.key);
    return entry;
}

nb::dict to_entry(const GraphTensorSpec& g) {
    nb::dict entry;
    entry["attr"] = text(g.attr);
    entry["key"] = text(g.key);
    if (!g.ptr_key.empty()) entry["ptr_key"] = text(g.ptr_key);
    entry["mode"] = graph_field_mode_text(g.mode);
    entry["dtype"] = graph_field_dtype_text(g.dtype);
    entry["dim"] = g.dim;
    entry["cat_dim"] = g.cat_dim;
    entry["inc"] = graph_field_inc_to_dict(g.inc);
    return entry;
}

nb::str to_entry(const std::string& node_type) { return text(node_type); }

template <class Record>
nb::list to_list(const std::vector<Record>& records) {
    nb::list out;
    for (const Record& record : records) out.append(to_entry(record));
    return out;
}

}  // namespace

nb::dict schema_to_dict(const Schema& schema) {
    nb::dict d;
    d["version"] = schema.version;
    d["graph_kind"] = text(schema.graph_kind);
    d["node_types"] = to_list(schema.node_types);
    d["edge_types"] = to_list(schema.edge_types);
    d["node_tensors"] = to_list(schema.node_tensors);
    d["edge_tensors"] = to_list(schema.edge_tensors);
    if (!schema.graph_tensors.empty()) d["graph_tensors"] = to_list(schema.graph_tensors);

    nb::dict flags;
    for (const auto& [key, value] : schema.flags) flags[text(key)] = value;
    d["flags"] = flags;
    d["extensions"] = nb::dict();
    return d;
}

Schema schema_from_dict(const nb::dict& d) {
    Schema schema;
    read_wrapped(d, "version", [&](nb::handle v) { schema.version = int32_value(v); });
    read_wrapped(d, "graph_kind", [&](nb::handle v) { schema.graph_kind = exact_key_text(v, "graph kind"); });
    read_wrapped(d, "node_types", [&](nb::handle v) {
        for (nb::handle item : list_items(v)) schema.node_types.push_back(str_key_text(item, "node type"));
    });

    read_entries(d, "edge_types", [&](const nb::dict& e) {
        EdgeType edge;
        edge.src = str_text(e, "src", "node type");
        edge.rel = str_text(e, "rel", "relation");
        edge.dst = str_text(e, "dst", "node type");
        schema.edge_types.push_back(std::move(edge));
    });
    read_entries(d, "node_tensors", [&](const nb::dict& e) {
        NodeTensorSpec spec;
        spec.node_type = str_text(e, "node_type", "node type");
        spec.attr = str_text(e, "attr", "attribute name");
        spec.key = str_text(e, "key", "column key");
        schema.node_tensors.push_back(std::move(spec));
    });
    read_entries(d, "edge_tensors", [&](const nb::dict& e) {
        EdgeTensorSpec spec;
        nb::object edge_type = e["edge_type"];
        spec.edge_type = int32_value(edge_type);
        spec.attr = str_text(e, "attr", "attribute name");
        spec.key = str_text(e, "key", "column key");
        if (e.contains("part")) spec.part = str_text(e, "part", "edge tensor part");
        schema.edge_tensors.push_back(std::move(spec));
    });
    read_entries(d, "graph_tensors", [&](const nb::dict& e) { schema.graph_tensors.push_back(read_graph_tensor(e)); });

    if (d.contains("flags")) {
        nb::object flags_value = d["flags"];
        for (auto [key_item, value] : dict_value(flags_value)) {
            const bool flag = nb::cast<bool>(value);
            // str() of the key may run code that drops the entry.
            nb::object key = nb::borrow(key_item);
            schema.flags.insert_or_assign(str_key_text(key, "schema flag"), flag);
        }
    }

    schema.validate();
    return schema;
}

}  // namespace vantrel
