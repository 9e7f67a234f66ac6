// SemanticColorEncoderConfig: three flags, set by keyword or property.

#include <string_view>

#include "semantic_bindings.hpp"
#include "vantrel/semantic/color_config.hpp"
#include "vantrel/semantic/config_kwargs.hpp"

namespace vantrel {

// Sets the field named by `key` through kwarg_bool and returns true. An unknown key changes
// nothing and returns false, leaving the caller to handle it.
bool apply_config_kwarg(SemanticColorEncoderConfig& c, std::string_view key, nb::handle value) {
    if (key == "enable_global_predicate_nodes") c.enable_global_predicate_nodes = kwarg_bool(value);
    else if (key == "export_node_names") c.export_node_names = kwarg_bool(value);
    else if (key == "edge_features") c.edge_features = kwarg_bool(value);
    else return false;
    return true;
}

void register_color_config(nb::module_& m) {
    using C = SemanticColorEncoderConfig;
    nb::class_<C>(m, "SemanticColorEncoderConfig")
        .def(nb::init<>())
        .def("__init__",
             [](C* self, nb::kwargs kwargs) {
                 // Every keyword is applied to a local default config first, and only then is
                 // `self` built from it by placement new. A bad keyword therefore raises before
                 // `self` is constructed.
                 C config;
                 // Keys are read up to their first NUL character.
                 apply_config_kwargs(config, kwargs, "SemanticColorEncoderConfig", KwargText::to_first_nul);
                 new (self) C(config);
             })
        .def_rw("edge_features", &C::edge_features)
        .def_rw("enable_global_predicate_nodes", &C::enable_global_predicate_nodes)
        .def_rw("export_node_names", &C::export_node_names);
}

}  // namespace vantrel
