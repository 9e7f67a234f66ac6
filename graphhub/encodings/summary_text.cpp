// repr() and str() of an encoding: a one-line summary of the batch.

#include <string>
#include <vector>

#include "batch_encoding_methods.hpp"
#include "vantrel/python_access.hpp"
#include "vantrel/text_form.hpp"

namespace vantrel {

namespace {

// `entry` names the calling method for batch_encoding_native. `quoted` is true for __repr__ and
// false for __str__. The instance attribute names pass through summary_python_attr_names with the
// record before reaching batch_encoding_summary, together with the node and edge counts.
std::string summary(nb::handle self, const char* entry, bool quoted) {
    const BatchEncodingRecord& record = batch_encoding_native(self, entry);
    std::vector<std::string> names;
    for (auto [key, value] : instance_attribute_dict(self)) names.push_back(py::to_std_string(key));
    nb::object device = batch_encoding_tensor_device(self);
    std::optional<std::string> device_text;
    // With no recorded device, device_text stays empty rather than holding the text of None.
    if (!device.is_none()) device_text = py::to_std_string(device);
    const EncodingSummaryCounts counts{batch_encoding_num_nodes(record), batch_encoding_num_edges(record)};
    return batch_encoding_summary(record, counts, summary_python_attr_names(record, names), device_text, quoted);
}

}  // namespace

void bind_batch_encoding_text(BatchEncodingClass& cls) {
    cls.def("__repr__", [](nb::handle self) { return summary(self, "__repr__", true); },
            nb::sig("def __repr__(self) -> str"))
        .def("__str__", [](nb::handle self) { return summary(self, "__str__", false); },
             nb::sig("def __str__(self) -> str"));
}

}  // namespace vantrel
