// ColorEncoderConfig: the colour engine's two flags, set by keyword or property.

#include <string_view>

#include "encoder_registration.hpp"
#include "vantrel/semantic/config_class.hpp"
#include "vantrel/statelink/encoder_configs.hpp"

namespace vantrel {

// Found by apply_config_kwargs through the record's namespace.
static bool apply_config_kwarg(ColorEncoderConfig& c, std::string_view key, nb::handle value) {
    if (key == "edge_features") c.edge_features = kwarg_bool(value);
    else if (key == "enable_global_predicate_nodes") c.enable_global_predicate_nodes = kwarg_bool(value);
    else return false;
    return true;
}

void register_color_config(nb::module_& m) {
    using C = ColorEncoderConfig;
    config_class<C>(m, "ColorEncoderConfig")
        .def_rw("edge_features", &C::edge_features)
        .def_rw("enable_global_predicate_nodes", &C::enable_global_predicate_nodes);
}

}  // namespace vantrel
