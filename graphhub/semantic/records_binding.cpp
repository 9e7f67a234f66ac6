// The Semantic input records. Vector members read as new lists of views into the record;
// replacing a member keeps its old storage for as long as such views live (record_views).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include "record_views.hpp"
#include "semantic_bindings.hpp"
#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/records_caster.hpp"

namespace vantrel {

namespace {

using Literals = std::vector<SemanticLiteral>;

// A read-write property over a vector member of Record whose items are views.
template <class Record, class Item, std::vector<Item> Record::*Member>
void def_member_views(nb::class_<Record>& cls, const char* name, RecordMember member) {
    // The getter lists views that point straight into the record's vector, and each view keeps the
    // member's storage token alive, which in turn keeps the Python owner alive. The setter retires
    // the old vector before assigning, so views taken earlier still point at live elements after a
    // replacement.
    cls.def_prop_rw(
        name,
        [member](nb::handle_t<Record> self) {
            // `self` is both the record and the owner passed on to the token, so a view can
            // outlive every other Python reference to the record without leaving its record dead.
            Record& record = nb::cast<Record&>(self);
            // An empty member gives a fresh empty list without making a token, so reading an empty
            // member never creates storage bookkeeping.
            return nb::typed<nb::list, Item>(member_views(self, &record, member, record.*Member));
        },
        [member](Record& record, std::vector<Item> value) {
            // This must run before the assignment: when views exist, it moves the old vector into
            // a retired holder whose buffer the views still point into. Example: `g = r.goals`
            // holding 3 views, then `r.goals = []`; the 3-element buffer moves to the token and is
            // freed when `g`'s views die.
            retire_member(&record, member, record.*Member);
            // The value arrives as a native vector already converted from the Python list, and it
            // is moved in rather than copied a second time.
            record.*Member = std::move(value);
        });
}

// A nested list: one token, keyed by the outer member, covers every layer. Replacing
// `subgoal_layers` retires the whole outer vector, and moving it leaves each inner vector's buffer
// where it was.
nb::typed<nb::list, nb::typed<nb::list, SemanticLiteral>> subgoal_layer_views(nb::handle_t<SemanticFlatRelationInput> self) {
    auto& input = nb::cast<SemanticFlatRelationInput&>(self);
    nb::list out;
    // No token is made for an empty outer vector; an outer vector that holds only empty layers
    // still gets one.
    if (input.subgoal_layers.empty()) return nb::typed<nb::list, nb::typed<nb::list, SemanticLiteral>>(out);
    nb::object token = member_storage_token(self, &input, RecordMember::subgoal_layers);
    // Every inner list shares the same token, so a single retirement keeps the views of all layers
    // valid.
    for (const auto& layer : input.subgoal_layers) out.append(element_views(layer, token));
    return nb::typed<nb::list, nb::typed<nb::list, SemanticLiteral>>(out);
}

// Converts compact rows into a full input record; only `objects` is taken by value and moved on,
// while the other arguments are read through references.
SemanticFlatRelationInput from_compact(std::vector<std::string> objects, const std::vector<CompactAtom>& state_facts,
                                       const std::vector<CompactLiteral>& goals, const std::vector<CompactAtom>& actions,
                                       const std::vector<std::vector<CompactLiteral>>& subgoal_layers,
                                       const std::vector<CompactHistoryEntry>& history,
                                       std::optional<std::int64_t> history_max_steps) {
    return semantic_flat_relation_input_from_compact(std::move(objects), state_facts, goals, actions, subgoal_layers,
                                                     history, history_max_steps);
}

}  // namespace

void register_semantic_records(nb::module_& m) {
    nb::enum_<SemanticPredicateCategory>(m, "SemanticPredicateCategory")
        .value("static", SemanticPredicateCategory::static_)
        .value("fluent", SemanticPredicateCategory::fluent)
        .value("derived", SemanticPredicateCategory::derived);

    nb::class_<SemanticPredicateSpec>(m, "SemanticPredicateSpec")
        .def(
            "__init__",
            [](SemanticPredicateSpec* self, SemanticPredicateCategory category, std::string name, std::int64_t arity) {
                // nanobind hands `__init__` raw storage, so the record is built in place with
                // placement new and aggregate initialization.
                new (self) SemanticPredicateSpec{category, std::move(name), arity};
            },
            nb::arg("category"), nb::arg("name"), nb::arg("arity"))
        .def_rw("category", &SemanticPredicateSpec::category)
        .def_rw("name", &SemanticPredicateSpec::name)
        .def_rw("arity", &SemanticPredicateSpec::arity);

    nb::class_<SemanticActionSpec>(m, "SemanticActionSpec")
        .def(
            "__init__",
            [](SemanticActionSpec* self, std::string name, std::int64_t arity) {
                new (self) SemanticActionSpec{std::move(name), arity};
            },
            nb::arg("name"), nb::arg("arity"))
        .def_rw("name", &SemanticActionSpec::name)
        .def_rw("arity", &SemanticActionSpec::arity);

    nb::class_<SemanticAtom>(m, "SemanticAtom")
        .def(
            "__init__",
            [](SemanticAtom* self, std::int64_t predicate, SemanticArguments arguments) {
                new (self) SemanticAtom{predicate, std::move(arguments)};
            },
            nb::arg("predicate"), nb::arg("arguments"))
        .def_rw("predicate", &SemanticAtom::predicate)
        .def_rw("arguments", &SemanticAtom::arguments);

    nb::class_<SemanticLiteral>(m, "SemanticLiteral")
        .def(
            "__init__",
            [](SemanticLiteral* self, const SemanticAtom& atom, bool positive) {
                // `positive` defaults to true, so a bare atom reads as a positive literal; the
                // atom is copied into the literal.
                new (self) SemanticLiteral{atom, positive};
            },
            nb::arg("atom"), nb::arg("positive") = true)
        .def_rw("atom", &SemanticLiteral::atom)
        .def_rw("positive", &SemanticLiteral::positive);

    nb::class_<SemanticGroundAction>(m, "SemanticGroundAction")
        .def(
            "__init__",
            [](SemanticGroundAction* self, std::int64_t action, SemanticArguments arguments) {
                new (self) SemanticGroundAction{action, std::move(arguments)};
            },
            nb::arg("action"), nb::arg("arguments"))
        .def_rw("action", &SemanticGroundAction::action)
        .def_rw("arguments", &SemanticGroundAction::arguments);

    // The class object is named so that `def_member_views` can receive it; `literals` uses the
    // view machinery with each entry's own address as the record key.
    nb::class_<SemanticHistoryEntry> entry(m, "SemanticHistoryEntry");
    entry.def(
        "__init__",
        [](SemanticHistoryEntry* self, std::int64_t dt, Literals literals) {
            new (self) SemanticHistoryEntry{dt, std::move(literals)};
        },
        nb::arg("dt"), nb::arg("literals"));
    entry.def_rw("dt", &SemanticHistoryEntry::dt);
    // Tokens are keyed by (entry address, literals), so each history entry tracks its own views
    // apart from the input's `history` member.
    def_member_views<SemanticHistoryEntry, SemanticLiteral, &SemanticHistoryEntry::literals>(entry, "literals",
                                                                                            RecordMember::literals);

    using Input = SemanticFlatRelationInput;
    nb::class_<Input> input(m, "SemanticFlatRelationInput");
    // Default construction leaves every member at its default value, for filling field by field
    // from Python.
    input.def(nb::init<>());
    // `objects` is a plain field: reading it gives a new list of Python strings copied from the
    // record, not views, so no retirement is needed.
    input.def_rw("objects", &Input::objects);
    def_member_views<Input, SemanticAtom, &Input::state_facts>(input, "state_facts", RecordMember::state_facts);
    def_member_views<Input, SemanticLiteral, &Input::goals>(input, "goals", RecordMember::goals);
    def_member_views<Input, SemanticGroundAction, &Input::actions>(input, "actions", RecordMember::actions);
    // `subgoal_layers` needs its own getter because its items are vectors, not records; its setter
    // follows the same retire-then-assign order as `def_member_views`.
    input.def_prop_rw("subgoal_layers", &subgoal_layer_views, [](Input& record, std::vector<Literals> value) {
        retire_member(&record, RecordMember::subgoal_layers, record.subgoal_layers);
        record.subgoal_layers = std::move(value);
    });
    def_member_views<Input, SemanticHistoryEntry, &Input::history>(input, "history", RecordMember::history);
    // `for_setter(...none())` lets Python assign None, which clears the limit.
    input.def_prop_rw(
        "history_max_steps", [](const Input& record) { return record.history_max_steps; },
        [](Input& record, std::optional<std::int64_t> value) { record.history_max_steps = value; },
        nb::for_setter(nb::arg("value").none()));
    // A static factory; when `history_max_steps` is omitted it is None.
    input.def_static("from_compact", &from_compact, nb::arg("objects"), nb::arg("state_facts"), nb::arg("goals"),
                     nb::arg("actions"), nb::arg("subgoal_layers"), nb::arg("history"),
                     nb::arg("history_max_steps").none() = nb::none());

#if defined(VANTREL_FAULT_INJECTION)
    // Test builds only: how many replaced record vectors views still keep.
    m.def("_retired_record_storage_count", &retired_member_storage_count);
#endif
}

}  // namespace vantrel
