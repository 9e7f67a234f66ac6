#pragma once
// Engine capsules of _tasklink, made without the binding layer (engine_capsules.cpp, next to
// the Semantic engines).

#include <Python.h>

#include "vantrel/tasklink/semantic_planning_task_adapter.hpp"

namespace vantrel::pytyr {

// The six Semantic engine families, in the order of their factories.
enum class EngineFamily { flat_relation, color, hgraph, successor_hgraph, horizon_hgraph, flat_horizon };

// A new capsule owning the family's engine, built for the adapter's task from a copy of the
// configuration in `config_capsule`, which is only read. nullptr with the Python error set
// when `config_capsule` is not a capsule of the family's configuration (CPython's
// ValueError) or the engine capsule cannot be made; the engine constructor's exceptions
// propagate.
PyObject* make_engine_capsule(EngineFamily family, const SemanticPlanningTaskAdapter& adapter, PyObject* config_capsule);

}  // namespace vantrel::pytyr
