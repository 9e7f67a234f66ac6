#pragma once
// The Mimir world: the translation units that include Mimir's complete types. Mimir's inline
// code reads objects that pymimir's libmimir_core.so laid out, so these units are compiled
// against the headers that library was built with, while the rest of the project is compiled
// against Debian's Boost, {fmt} and Abseil. cmake/mimir.cmake puts a unit in this world and
// includes this header first in it; Mimir-side headers include it too, so that they cannot be
// compiled anywhere else.
//
// Rules of the world:
// - It never names a type laid out with Debian's Boost or Abseil (the Semantic records, the
//   batch builder and the maps it shares with its views): the same names would mean other
//   layouts here. Those types are poisoned below; what crosses between the worlds is made of
//   standard types, tsl containers and pointers to Mimir's objects.
// - It runs no Abseil code of its own. libmimir_core.so was built from an Abseil commit that no
//   package ships; the Abseil here is the nearest release, used for the layout of Mimir's
//   objects only (checked where that layout is relied on). Its inline namespace has no
//   compiled code anywhere, so an Abseil container used here fails when the module loads: use
//   standard or tsl containers instead.
// - {fmt} is compiled in (FMT_HEADER_ONLY) and, like everything here, hidden from other
//   shared objects.

#ifndef VANTREL_MIMIR_WORLD
#error "Mimir-side source compiled outside the Mimir world: add it with vantrel_mimir_world or vantrel_mimir_sources (cmake/mimir.cmake)"
#endif

#include <absl/base/config.h>
#include <boost/version.hpp>
#include <fmt/base.h>
#include <gtl/gtl_config.hpp>
#include <oneapi/tbb/version.h>

// What pymimir 0.13.63 builds libmimir_core.so from.
static_assert(BOOST_VERSION == 108400, "the Mimir world needs Boost 1.84.0");
static_assert(FMT_VERSION == 110200, "the Mimir world needs {fmt} 11.2.0");
static_assert(TBB_INTERFACE_VERSION == 12160, "the Mimir world needs oneTBB 2022.2.0");
static_assert(GTL_VERSION_MAJOR == 1 && GTL_VERSION_MINOR == 2 && GTL_VERSION_PATCH == 0,
              "the Mimir world needs gtl 1.2.0");
static_assert(ABSL_LTS_RELEASE_VERSION == 20240722, "the Mimir world needs Abseil 20240722");

#pragma GCC poison SemanticArguments BatchBuilder KeyOrderedMap OrderedStringMap
