#include "problem_membership.hpp"

#include <variant>

#include <boost/hana.hpp>
#include <mimir/formalism/repositories.hpp>

namespace vantrel {

namespace {

// The repositories are read in place, so their layout must be the one libmimir_core.so gave
// them. Its ProblemImpl::get_repositories() returns this + 0x8 and get_filepath() this + 0x1088:
// the 66 repositories take 0x1080 bytes, 64 each.
static_assert(sizeof(mimir::formalism::Repositories) == 0x1080,
              "Mimir's repositories are not laid out as in libmimir_core.so: wrong Abseil or Boost headers");
static_assert(sizeof(loki::IndexedHashSet<mimir::formalism::GroundActionImpl>) == 64,
              "Mimir's repositories are not laid out as in libmimir_core.so: wrong Abseil headers");

// An element's index is its position in the repository (the domain's elements first, for a
// repository that extends the domain's): the element is the problem's own exactly when that
// position holds it.
template <class T>
bool in_repository(const mimir::formalism::ProblemImpl& problem, const T* element) {
    const auto& repository =
        boost::hana::at_key(problem.get_repositories().get_hana_repositories(), boost::hana::type_c<T>);
    const auto index = element->get_index();
    return index < repository.size() && repository[index] == element;
}

}  // namespace

bool belongs_to(const mimir::formalism::ProblemImpl& problem, GroundActionPtr action) {
    return in_repository(problem, action);
}

bool belongs_to(const mimir::formalism::ProblemImpl& problem, const GroundLiteralVariant& literal) {
    return std::visit([&problem](auto element) { return in_repository(problem, element); }, literal);
}

}  // namespace vantrel
