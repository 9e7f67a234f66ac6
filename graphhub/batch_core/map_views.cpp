// Python base class of the read-only map views; the per-map classes are bound on
// demand by register_map_view<Map> (see vantrel/map_view.hpp).

#include "vantrel/map_view.hpp"

namespace vantrel {

// Returns the class handle so that per-map view classes can name it as their base.
nb::handle register_map_view_base(nb::module_& m) {
    // Another module of the shared registry may have bound it already.
    if (nb::handle existing = nb::type<MapViewBase>(); existing.is_valid()) return existing;

    nb::class_<MapViewBase> cls(m, "MapViewBase");
    // Each method forwards to the MapViewBase member of the same name. __bool__ makes an empty
    // view falsy.
    cls.def("__len__", [](const MapViewBase& v) { return v.size(); })
        .def("__bool__", [](const MapViewBase& v) { return !v.empty(); })
        .def("__contains__", [](const MapViewBase& v, nb::handle key) { return v.contains(key); },
             nb::arg().none(), nb::sig("def __contains__(self, key: object, /) -> bool"))
        .def("__getitem__", [](const MapViewBase& v, nb::handle key) { return v.at(key); },
             nb::arg().none(), nb::sig("def __getitem__(self, key: object, /) -> object"))
        .def("contains", [](const MapViewBase& v, nb::handle key) { return v.contains(key); },
             nb::arg().none(), nb::sig("def contains(self, key: object, /) -> bool"))
        .def("at", [](const MapViewBase& v, nb::handle key) { return v.at(key); },
             nb::arg().none(), nb::sig("def at(self, key: object, /) -> object"))
        .def(
            "get", [](const MapViewBase& v, nb::handle key, nb::handle default_value) { return v.get(key, default_value); },
            nb::arg("key").none(), nb::arg("default_value").none() = nb::none(),
            nb::sig("def get(self, key: object, default_value: object = None) -> object"))
        .def("keys_list", [](const MapViewBase& v) { return v.keys_list(); })
        .def("values_list", [](const MapViewBase& v) { return v.values_list(); })
        .def("items_list", [](const MapViewBase& v) { return v.items_list(); })
        .def("as_dict", [](const MapViewBase& v) { return v.as_dict(); });
    return cls;
}

}  // namespace vantrel
