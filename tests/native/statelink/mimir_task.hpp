#pragma once
// A task of tests/statelink/data parsed and searched with Mimir's own C++ API, for the native
// tests of the Mimir-side engines. Read in the Mimir world (mimir_task.cpp); this header names
// Mimir's types through declarations only.

#include <memory>
#include <string>
#include <vector>

#include "vantrel/goal_inputs.hpp"
#include "vantrel/mimir_fwd.hpp"

namespace mimir::formalism {
class DomainImpl;
}

namespace vantrel::test {

class MimirTask {
public:
    // The states reached from the initial state in up to `depth` steps, breadth first.
    MimirTask(const std::string& name, int depth);
    ~MimirTask();

    const mimir::formalism::DomainImpl& domain() const;
    const std::vector<const mimir::search::State*>& states() const;
    // The problem's goal literals, all at level 0.
    const GoalInputs& goals() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::test
