// Hetero and homo views of a BatchEncoding.

#include <stdexcept>

#include "vantrel/batch_encoding_support.hpp"
#include "vantrel/registration.hpp"

namespace vantrel {

void register_batch_encoding_views(nb::module_&) {}

nb::object make_hetero_batch_encoding_view(nb::handle) {
    throw std::runtime_error("BatchEncoding.as_hetero views are not available in this build");
}

nb::object make_homo_batch_encoding_view(nb::handle) {
    throw std::runtime_error("BatchEncoding.as_homo views are not available in this build");
}

}  // namespace vantrel
