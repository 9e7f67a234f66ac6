#pragma once
// The layouts of the records and configurations that capsules carry between modules. A module
// that allocates one of them may not be the one that frees or reads it, so both must see the
// same layout: a change that trips one of these assertions must also bump the ".v1" of the
// capsule names (capsule_bridge.hpp) and then update the numbers here.

#include <cstddef>

#include "vantrel/semantic/color_config.hpp"
#include "vantrel/semantic/flat_relation_config.hpp"
#include "vantrel/semantic/hgraph_config.hpp"
#include "vantrel/semantic/horizon_config.hpp"
#include "vantrel/semantic/records.hpp"
#include "vantrel/semantic/successor_config.hpp"
#include "vantrel/semantic/task_context.hpp"

namespace vantrel::capsule_bridge {

template <class T, std::size_t Size, std::size_t Align>
constexpr bool has_layout = sizeof(T) == Size && alignof(T) == Align;

// The numbers of the toolchain every module is built with: 64-bit libstdc++, C++11 ABI.
#if defined(__GLIBCXX__) && _GLIBCXX_USE_CXX11_ABI && __SIZEOF_POINTER__ == 8
static_assert(has_layout<SemanticPredicateSpec, 48, 8>);
static_assert(has_layout<SemanticActionSpec, 40, 8>);
static_assert(has_layout<SemanticAtom, 64, 8>);
static_assert(has_layout<SemanticLiteral, 72, 8>);
static_assert(has_layout<SemanticGroundAction, 64, 8>);
static_assert(has_layout<SemanticHistoryEntry, 32, 8>);
static_assert(has_layout<SemanticFlatRelationInput, 184, 8>);
static_assert(has_layout<SemanticTaskContext, 104, 8>);
static_assert(has_layout<FlatRelationEncoderConfig, 296, 8>);
static_assert(has_layout<SemanticColorEncoderConfig, 3, 1>);
static_assert(has_layout<SemanticHGraphEncoderConfig, 384, 8>);
static_assert(has_layout<SemanticSuccessorHGraphEncoderConfig, 432, 8>);
static_assert(has_layout<SemanticHorizonHGraphEncoderConfig, 496, 8>);
static_assert(has_layout<SemanticFlatHorizonEncoderConfig, 416, 8>);
#endif

}  // namespace vantrel::capsule_bridge
