// Dict form of a graph-field spec, as register_field takes it and field_specs
// and the state writer give it back.

#include "vantrel/graph_field_dict.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "vantrel/python_access.hpp"

namespace vantrel {

namespace {

// Texts come from str(), so a type object such as `float` names its dtype.
std::string text_of(const nb::dict& d, const char* key) {
    // Callers check contains() first, so the lookup is made only for keys that are present.
    nb::object value = d[key];
    return py::to_std_string(value);
}

std::int32_t int32_of(const nb::dict& d, const char* key) {
    nb::object value = d[key];
    // A value that does not convert to int32, such as a string or an out-of-range integer, raises
    // a cast error.
    return nb::cast<std::int32_t>(value);
}

}  // namespace

GraphFieldSpec graph_field_spec_from_dict(const nb::dict& d) {
    GraphFieldSpec spec;
    // Only dtype and mode are required. Missing dim, cat_dim or inc leave the spec's defaults in
    // place.
    if (!d.contains("dtype")) throw std::invalid_argument("field spec requires 'dtype'");
    if (!d.contains("mode")) throw std::invalid_argument("field spec requires 'mode'");
    const std::string dtype_text = text_of(d, "dtype");
    const std::string mode_text = text_of(d, "mode");
    spec.dtype = parse_graph_field_dtype(dtype_text);
    spec.mode = parse_graph_field_mode(mode_text);

    if (d.contains("dim")) spec.dim = int32_of(d, "dim");
    // cat_dim is passed through normalized_cat_dim before it is stored.
    if (d.contains("cat_dim")) spec.cat_dim = normalized_cat_dim(int32_of(d, "cat_dim"));

    if (d.contains("inc")) {
        nb::object inc_value = d["inc"];
        // An inc of None is treated the same as a missing inc and keeps the default increment.
        if (!inc_value.is_none()) {
            if (!PyDict_Check(inc_value.ptr())) throw std::invalid_argument("field spec 'inc' must be a dict");
            auto inc = nb::borrow<nb::dict>(inc_value);
            // Without a kind, the default kind stays. That kind then decides whether field_key or
            // node_type is required below.
            if (inc.contains("kind")) spec.inc.kind = parse_graph_field_inc_kind(text_of(inc, "kind"));
            if (spec.inc.kind == GraphFieldInc::Kind::FIELD_OFFSET) {
                if (!inc.contains("field_key"))
                    throw std::invalid_argument("field spec inc FIELD_OFFSET requires field_key");
                spec.inc.field_key = text_of(inc, "field_key");
            } else if (spec.inc.kind == GraphFieldInc::Kind::NODE_OFFSET) {
                if (!inc.contains("node_type"))
                    throw std::invalid_argument("field spec inc NODE_OFFSET requires node_type");
                spec.inc.node_type = text_of(inc, "node_type");
            }
        }
    }
    return spec;
}

nb::dict graph_field_inc_to_dict(const GraphFieldInc& inc) {
    nb::dict d;
    d["kind"] = graph_field_inc_kind_text(inc.kind);
    // Only the key that belongs to the kind is written, so other kinds give a dict holding just
    // "kind".
    if (inc.kind == GraphFieldInc::Kind::NODE_OFFSET) {
        d["node_type"] = nb::str(inc.node_type.data(), inc.node_type.size());
    } else if (inc.kind == GraphFieldInc::Kind::FIELD_OFFSET) {
        d["field_key"] = nb::str(inc.field_key.data(), inc.field_key.size());
    }
    return d;
}

nb::dict graph_field_spec_to_dict(const GraphFieldSpec& spec) {
    nb::dict d;
    // All five keys are always written, with inc nested as a dict, which is the form
    // graph_field_spec_from_dict checks for.
    d["dtype"] = graph_field_dtype_text(spec.dtype);
    d["mode"] = graph_field_mode_text(spec.mode);
    d["dim"] = spec.dim;
    d["cat_dim"] = spec.cat_dim;
    d["inc"] = graph_field_inc_to_dict(spec.inc);
    return d;
}

}  // namespace vantrel
