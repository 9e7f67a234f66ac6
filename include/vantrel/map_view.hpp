/*
 * Exposes native string-keyed maps to Python as read-only views. MapView holds a pointer to the
 * map and a strong reference to the Python object whose native object contains it. It answers
 * lookups, membership tests and list copies, and hands out key, value and item views whose
 * iterators walk the map through a MapCursor. register_map_view binds the view class for a Map,
 * with its iterator and nested view classes, once per Map type; make_map_view then wraps a map by
 * moving a MapView into a new Python object. Only str keys with a UTF-8 form can match, and every
 * other key reads as absent.
 */
#pragma once
// Read-only Python views over string-keyed maps held inside another Python object's
// native object. A view holds a strong reference to that owner, so the map outlives it.

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <absl/strings/string_view.h>
#include <nanobind/nanobind.h>

namespace vantrel {

namespace nb = nanobind;

class MapViewBase {
public:
    // Assignment is deleted, so a view never switches to another owner after it is made.
    MapViewBase& operator=(const MapViewBase&) = delete;
    virtual ~MapViewBase() = default;

    // Pure virtual, so code holding a MapViewBase can query any view without knowing its Map type.
    virtual std::uint64_t size() const = 0;
    virtual bool empty() const = 0;
    virtual bool contains(nb::handle key) const = 0;
    virtual nb::object at(nb::handle key) const = 0;
    virtual nb::object get(nb::handle key, nb::handle default_value) const = 0;
    virtual nb::list keys_list() const = 0;
    virtual nb::list values_list() const = 0;
    virtual nb::list items_list() const = 0;
    virtual nb::dict as_dict() const = 0;

    const nb::object& owner() const noexcept { return owner_; }

protected:
    // borrow takes a new strong reference, which keeps the owner, and so the map inside its native
    // object, alive as long as the view.
    explicit MapViewBase(nb::handle owner) : owner_(nb::borrow(owner)) {}
    // Only derived views copy: each copy takes its own reference to the owner.
    MapViewBase(const MapViewBase& other) : owner_(other.owner_) {}

private:
    nb::object owner_;
};

namespace map_view_detail {

// Python names and type objects for the key and mapped types, used in signatures, the class name
// and the key_type and value_type attributes; a Map with any other key or mapped type does not
// compile.
template <class T>
struct py_type_name;
template <>
struct py_type_name<std::string> {
    static constexpr const char* value = "str";
    static PyObject* type() { return reinterpret_cast<PyObject*>(&PyUnicode_Type); }
};
template <>
struct py_type_name<bool> {
    static constexpr const char* value = "bool";
    static PyObject* type() { return reinterpret_cast<PyObject*>(&PyBool_Type); }
};
template <>
struct py_type_name<std::int32_t> {
    static constexpr const char* value = "int";
    static PyObject* type() { return reinterpret_cast<PyObject*>(&PyLong_Type); }
};

// UTF-8 text of a str key; nullopt for anything that cannot match a map key
// (non-str objects, text without a UTF-8 form).
inline std::optional<std::string_view> usable_key(nb::handle key) {
    // Non-str keys are turned away before any conversion is attempted.
    if (!PyUnicode_Check(key.ptr())) return std::nullopt;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(key.ptr(), &size);
    // Text with lone surrogates has no UTF-8 form; clearing the error makes such a key read as
    // missing instead of leaving a Python exception pending.
    if (data == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    // The view points into the str object's cached UTF-8 buffer, so it is valid only while key is
    // alive.
    return std::string_view(data, static_cast<std::size_t>(size));
}

// Maps with nth, such as tsl ordered maps, are walked by position; every other Map is walked by
// key through upper_bound.
template <class Map>
concept IndexableMap = requires(const Map& map) { map.nth(std::size_t{0}); };

// absl's btree compares through absl::string_view, which need not be std::string_view.
template <class Map>
auto lookup_key(std::string_view text) {
    if constexpr (IndexableMap<Map>) {
        return text;
    } else {
        return absl::string_view(text.data(), text.size());
    }
}

// Iteration state that never holds a map iterator, so that changes of the map between
// two steps cannot make it read freed entries. Once the end is reached it stays there.
template <class Map>
class MapCursor {
public:
    using entry_type = typename Map::value_type;

    // Each call returns a pointer to the next entry, or nullptr at the end, finding its place
    // again from the map as it is now.
    const entry_type* next(const Map& map) {
        if (done_) return nullptr;
        if constexpr (IndexableMap<Map>) {
            // Insertion-ordered map: position by index, bounded by the current size.
            if (index_ >= map.size()) {
                done_ = true;
                return nullptr;
            }
            // Only the index survives between steps, so an entry inserted or erased before that
            // position shifts which entry comes next.
            return &*map.nth(index_++);
        } else {
            // Key-ordered map: resume after the last key handed out.
            auto it = started_ ? map.upper_bound(last_key_) : map.begin();
            if (it == map.end()) {
                done_ = true;
                return nullptr;
            }
            // started_ records whether last_key_ holds a key yet, so the first step starts from
            // begin().
            started_ = true;
            // The key is copied, so it stays usable even if that entry is erased. For example,
            // with keys a and c, after a is handed out, inserting b before the next step makes b
            // come next.
            last_key_ = it->first;
            return &*it;
        }
    }

private:
    // Latches: once the end is reached, entries inserted later are never returned.
    bool done_ = false;
    bool started_ = false;
    std::size_t index_ = 0;
    std::string last_key_;
};

}  // namespace map_view_detail

template <class Map>
class MapView final : public MapViewBase {
public:
    using key_type = typename Map::key_type;
    using mapped_type = typename Map::mapped_type;

    // The map is held only by pointer; its lifetime rests on the owner reference taken by the
    // base.
    MapView(nb::handle owner, const Map& map) : MapViewBase(owner), map_(&map) {}
    MapView(const MapView& other) = default;
    // The base has no move constructor, so this copies the owner reference and leaves the source
    // view still valid.
    MapView(MapView&& other) noexcept : MapViewBase(other), map_(other.map_) {}

    const Map& map() const noexcept { return *map_; }

    // Returns nullptr for non-str, unencodable or missing keys; otherwise a pointer into the map
    // itself.
    const mapped_type* find(nb::handle key) const {
        auto text = map_view_detail::usable_key(key);
        if (!text) return nullptr;
        // lookup_key gives the key in the string-view type the map compares through.
        auto it = map_->find(map_view_detail::lookup_key<Map>(*text));
        return it == map_->end() ? nullptr : &it->second;
    }

    // Missing and unusable keys raise KeyError with an empty message.
    mapped_type lookup(nb::handle key) const {
        const mapped_type* value = find(key);
        if (value == nullptr) throw nb::key_error("");
        return *value;
    }

    std::uint64_t size() const override { return map_->size(); }
    bool empty() const override { return map_->empty(); }
    bool contains(nb::handle key) const override { return find(key) != nullptr; }
    // lookup copies the value out before it is converted to a Python object.
    nb::object at(nb::handle key) const override { return nb::cast(lookup(key)); }
    nb::object get(nb::handle key, nb::handle default_value) const override {
        const mapped_type* value = find(key);
        // default_value is returned as given, None included, with a new reference.
        return value == nullptr ? nb::borrow(default_value) : nb::cast(*value);
    }
    nb::list keys_list() const override {
        nb::list out;
        // Each key is rebuilt as a new str from its bytes, for each call.
        for (const auto& entry : *map_) out.append(nb::str(entry.first.data(), entry.first.size()));
        return out;
    }
    nb::list values_list() const override {
        nb::list out;
        for (const auto& entry : *map_) out.append(nb::cast(entry.second));
        return out;
    }
    nb::list items_list() const override {
        nb::list out;
        for (const auto& entry : *map_) out.append(item(entry));
        return out;
    }
    nb::dict as_dict() const override {
        nb::dict out;
        for (const auto& entry : *map_) out[nb::str(entry.first.data(), entry.first.size())] = nb::cast(entry.second);
        return out;
    }

    // A (str, value) tuple, shared by items_list and the item iterator.
    static nb::tuple item(const typename Map::value_type& entry) {
        return nb::make_tuple(nb::str(entry.first.data(), entry.first.size()), entry.second);
    }

private:
    const Map* map_;
};

namespace map_view_detail {

// Nested views of one MapView; each keeps its MapView alive through nanobind's keep_alive.
template <class Map>
struct KeyView {
    const MapView<Map>* view;
};
template <class Map>
struct ValueView {
    const MapView<Map>* view;
};
template <class Map>
struct ItemView {
    const MapView<Map>* view;
};

enum class IterKind { Keys, Values, Items };

template <class Map, IterKind Kind>
struct MapIterator {
    // The view is kept alive by the keep_alive on the __iter__ that made this iterator; a new
    // iterator always starts with a fresh cursor.
    const MapView<Map>* view;
    MapCursor<Map> cursor;

    // Once the cursor latches at the end, every later call raises StopIteration again.
    nb::object next() {
        const auto* entry = cursor.next(view->map());
        if (entry == nullptr) throw nb::stop_iteration();
        if constexpr (Kind == IterKind::Keys) {
            return nb::str(entry->first.data(), entry->first.size());
        } else if constexpr (Kind == IterKind::Values) {
            return nb::cast(entry->second);
        } else {
            return MapView<Map>::item(*entry);
        }
    }
};

template <class Map, IterKind Kind>
void bind_iterator(nb::handle scope, const char* name) {
    using It = MapIterator<Map, Kind>;
    // __iter__ returns the iterator itself, as the Python iterator protocol requires.
    nb::class_<It>(scope, name)
        .def("__iter__", [](nb::handle self) { return nb::borrow(self); })
        .def("__next__", [](It& it) { return it.next(); });
}

template <class Map>
const std::string& map_view_class_name() {
    // Built once per Map, so the c_str handed to nanobind stays valid; a map from std::string to
    // bool gets the name _MapView_str_bool.
    static const std::string name = std::string("_MapView_") + py_type_name<typename Map::key_type>::value + "_" +
                                    py_type_name<typename Map::mapped_type>::value;
    return name;
}

}  // namespace map_view_detail

nb::handle register_map_view_base(nb::module_& m);

// Binds the Python class `name` for views over Map (a subclass of MapViewBase).
template <class Map>
nb::handle bind_map_view(nb::module_& m, const char* name) {
    using namespace map_view_detail;
    using View = MapView<Map>;
    using Value = typename Map::mapped_type;
    using KeyIt = MapIterator<Map, IterKind::Keys>;
    using ValueIt = MapIterator<Map, IterKind::Values>;
    using ItemIt = MapIterator<Map, IterKind::Items>;

    // Python name of the mapped type, spliced into the signatures below.
    const std::string v = py_type_name<Value>::value;
    const std::string key_iter = "collections.abc.Iterator[str]";
    const std::string value_iter = "collections.abc.Iterator[" + v + "]";
    const std::string item_iter = "collections.abc.Iterator[tuple[str, " + v + "]]";
    auto sig = [](const std::string& text) { return nb::sig(text.c_str()); };  // nanobind copies the text

    // The MapViewBase Python class must already be bound at this point, which is why
    // register_map_view calls register_map_view_base first.
    nb::class_<View, MapViewBase> cls(m, name);
    // The iterator classes become attributes of the view class, so every Map type gets its own
    // set.
    bind_iterator<Map, IterKind::Keys>(cls, "KeyIterator");
    bind_iterator<Map, IterKind::Values>(cls, "ValueIterator");
    bind_iterator<Map, IterKind::Items>(cls, "ItemIterator");

    // The str overload comes first; any other key is simply absent.
    cls.def("__contains__", [](const View& view, const nb::str& key) { return view.contains(key); },
            nb::sig("def __contains__(self, key: str, /) -> bool"))
        .def("__contains__", [](const View&, nb::handle) { return false; },
             nb::arg().none(), nb::sig("def __contains__(self, key: object, /) -> bool"))
        .def("__getitem__", [](const View& view, const nb::str& key) -> Value { return view.lookup(key); },
             sig("def __getitem__(self, key: str, /) -> " + v))
        .def("__iter__", [](const View& view) { return KeyIt{&view, {}}; }, nb::keep_alive<0, 1>(),
             sig("def __iter__(self) -> " + key_iter));
    // Python type objects, not names: str and int for a map from std::string to std::int32_t.
    cls.attr("key_type") = nb::handle(py_type_name<typename Map::key_type>::type());
    cls.attr("value_type") = nb::handle(py_type_name<Value>::type());

    // Only KeyView answers membership; ValueView and ItemView give only length and iteration.
    nb::class_<KeyView<Map>>(cls, "KeyView")
        .def("__len__", [](const KeyView<Map>& kv) { return kv.view->size(); })
        .def("__contains__", [](const KeyView<Map>& kv, const nb::str& key) { return kv.view->contains(key); },
             nb::sig("def __contains__(self, key: str, /) -> bool"))
        .def("__contains__", [](const KeyView<Map>&, nb::handle) { return false; },
             nb::arg().none(), nb::sig("def __contains__(self, key: object, /) -> bool"))
        .def("__iter__", [](const KeyView<Map>& kv) { return KeyIt{kv.view, {}}; }, nb::keep_alive<0, 1>(),
             sig("def __iter__(self) -> " + key_iter));
    nb::class_<ValueView<Map>>(cls, "ValueView")
        .def("__len__", [](const ValueView<Map>& vv) { return vv.view->size(); })
        .def("__iter__", [](const ValueView<Map>& vv) { return ValueIt{vv.view, {}}; }, nb::keep_alive<0, 1>(),
             sig("def __iter__(self) -> " + value_iter));
    nb::class_<ItemView<Map>>(cls, "ItemView")
        .def("__len__", [](const ItemView<Map>& iv) { return iv.view->size(); })
        .def("__iter__", [](const ItemView<Map>& iv) { return ItemIt{iv.view, {}}; }, nb::keep_alive<0, 1>(),
             sig("def __iter__(self) -> " + item_iter));

    // Each nested view holds a raw pointer to this view, and keep_alive<0, 1> keeps the view alive
    // for as long as the returned object lives.
    cls.def("keys", [](const View& view) { return KeyView<Map>{&view}; }, nb::keep_alive<0, 1>())
        .def("values", [](const View& view) { return ValueView<Map>{&view}; }, nb::keep_alive<0, 1>())
        .def("items", [](const View& view) { return ItemView<Map>{&view}; }, nb::keep_alive<0, 1>());
    return cls;
}

// Returns the Python class of the view over Map, binding it on first use.
template <class Map>
nb::handle register_map_view(nb::module_& m) {
    register_map_view_base(m);
    // nb::type gives an invalid handle until MapView<Map> is bound, so later calls for the same
    // Map return the existing class instead of binding it twice.
    if (nb::handle existing = nb::type<MapView<Map>>(); existing.is_valid()) return existing;
    return bind_map_view<Map>(m, map_view_detail::map_view_class_name<Map>().c_str());
}

// A new Python map-view object over `map`, which lives inside the native object of `owner`.
template <class Map>
nb::object make_map_view(nb::handle owner, const Map& map) {
    // The temporary is moved into the new Python object; since moving copies the owner reference,
    // the temporary drops its own reference when it is destroyed.
    return nb::cast(MapView<Map>(owner, map), nb::rv_policy::move);
}

}  // namespace vantrel
