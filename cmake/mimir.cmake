# Mimir as the pymimir wheel ships it: headers under pymimir/include and the core library
# pymimir/lib/libmimir_core.so, which pymimir's own extension links too. Mimir's CMake config
# cannot be used (it asks for packages of Loki, valla, Abseil and Boost.iostreams that are not
# installed), so the library is linked by path.
#
# Two header worlds (see include/vantrel/mimir_world.hpp):
# - the Mimir world: the translation units that include Mimir's complete types. Mimir's inline
#   code reads objects that libmimir_core.so laid out, so they see the headers it was built
#   with: Loki and valla (third_party/), Boost 1.84.0, {fmt} 11.2.0, gtl and oneTBB 2022.2.0
#   (the pyyggdrasil 0.0.20 wheel, see fetch_mimir_headers.py) and Abseil 20240722
#   (third_party/abseil, for the layout of Mimir's objects);
# - everything else, compiled against Debian's Boost, {fmt} and Abseil.
#
# Every Mimir-world translation unit costs about 15 s and 1.5 GB to compile: a target's
# Mimir-world sources are compiled together as one unit.

execute_process(
  COMMAND "${Python_EXECUTABLE}" -c
    "import importlib.util as u; print(u.find_spec('pymimir').submodule_search_locations[0])"
  OUTPUT_VARIABLE VANTREL_PYMIMIR_DIR OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _vantrel_pymimir_result ERROR_QUIET)
if(NOT _vantrel_pymimir_result EQUAL 0)
  message(FATAL_ERROR "pymimir must be installed for ${Python_EXECUTABLE} (see requirements-dev.txt)")
endif()
set(VANTREL_MIMIR_LIBRARY "${VANTREL_PYMIMIR_DIR}/lib/libmimir_core.so")
if(NOT EXISTS "${VANTREL_MIMIR_LIBRARY}")
  message(FATAL_ERROR "pymimir at ${VANTREL_PYMIMIR_DIR} has no lib/libmimir_core.so")
endif()

# The Boost, {fmt}, gtl and oneTBB headers of libmimir_core.so, unpacked once per machine into
# the user's cache (or into VANTREL_MIMIR_HEADERS_DIR when given).
set(VANTREL_MIMIR_HEADERS_DIR "" CACHE PATH
    "Folder for the Boost, {fmt}, gtl and oneTBB headers of libmimir_core.so (filled on first use)")
if(VANTREL_MIMIR_HEADERS_DIR)
  set(_vantrel_mimir_headers "${VANTREL_MIMIR_HEADERS_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_vantrel_mimir_headers "$ENV{XDG_CACHE_HOME}/vantrel/mimir-headers-pyyggdrasil-0.0.20")
elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
  set(_vantrel_mimir_headers "$ENV{HOME}/.cache/vantrel/mimir-headers-pyyggdrasil-0.0.20")
else()
  set(_vantrel_mimir_headers "${CMAKE_BINARY_DIR}/mimir-headers-pyyggdrasil-0.0.20")
endif()
execute_process(
  COMMAND "${Python_EXECUTABLE}" "${CMAKE_CURRENT_LIST_DIR}/fetch_mimir_headers.py" "${_vantrel_mimir_headers}"
  RESULT_VARIABLE _vantrel_fetch_result)
if(NOT _vantrel_fetch_result EQUAL 0)
  message(FATAL_ERROR "could not put the headers of libmimir_core.so into ${_vantrel_mimir_headers}")
endif()

set(VANTREL_MIMIR_HEADER_DIRS
  "${VANTREL_PYMIMIR_DIR}/include"
  "${CMAKE_SOURCE_DIR}/third_party/loki/include"
  "${CMAKE_SOURCE_DIR}/third_party/valla/include"
  "${_vantrel_mimir_headers}/include"
  "${CMAKE_SOURCE_DIR}/third_party/abseil/include")

# The declarations of Mimir's types that code holding pointers to them needs (tags and forward
# declarations, cheap in either world), and the core library.
add_library(vantrel_mimir INTERFACE)
add_library(vantrel::mimir ALIAS vantrel_mimir)
target_include_directories(vantrel_mimir SYSTEM INTERFACE "${VANTREL_PYMIMIR_DIR}/include")
target_link_libraries(vantrel_mimir INTERFACE "${VANTREL_MIMIR_LIBRARY}")

# A target that links Mimir finds libmimir_core.so beside the installed pymimir package, and in
# a plain build tree in the pymimir package of the Python that configured the build.
function(vantrel_link_mimir target)
  target_link_libraries(${target} PRIVATE vantrel::mimir)
  set_property(TARGET ${target} APPEND PROPERTY BUILD_RPATH "${VANTREL_PYMIMIR_DIR}/lib")
  set_property(TARGET ${target} APPEND PROPERTY INSTALL_RPATH "$ORIGIN/../pymimir/lib")
endfunction()

# vantrel_mimir_world(<target>): compiles all sources of <target> in the Mimir world, together
# as one unit (names in their anonymous namespaces must differ). Boost has no versioned
# namespace, so the inline Boost code a target of this world instantiates must not leave its
# shared object, where it could stand in for the Debian world's: nanobind modules hide all but
# what is marked for export, libvantrel_statelink exports only its own API.
function(vantrel_mimir_world target)
  target_include_directories(${target} SYSTEM BEFORE PRIVATE ${VANTREL_MIMIR_HEADER_DIRS})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/include")
  target_compile_definitions(${target} PRIVATE
    VANTREL_MIMIR_WORLD=1 BOOST_MPL_CFG_NO_PREPROCESSED_HEADERS BOOST_MPL_LIMIT_LIST_SIZE=50 FMT_HEADER_ONLY)
  if(VANTREL_SANITIZE)
    # Under the sanitizers Abseil's hash tables grow a debugging field that libmimir_core.so,
    # built without them, does not have.
    target_compile_definitions(${target} PRIVATE NDEBUG_SANITIZER)
  endif()
  target_compile_options(${target} PRIVATE "SHELL:-include vantrel/mimir_world.hpp")
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
endfunction()

# vantrel_mimir_sources(<target> <source>...): compiles the given sources of <target> (in the
# calling directory, not listed among the target's own sources) in the Mimir world, as one
# unit, and links them into <target>, whose other sources stay in the Debian world. Call it
# once the target's include folders, definitions and options are set: the unit takes the
# target's own ones (not those its libraries bring, such as Debian's {fmt}), and nanobind's for
# a nanobind module.
function(vantrel_mimir_sources target)
  set(world ${target}_mimir_world)
  add_library(${world} OBJECT ${ARGN})
  set_target_properties(${world} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  foreach(_property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    get_target_property(_values ${target} ${_property})
    if(_values)
      set_property(TARGET ${world} APPEND PROPERTY ${_property} ${_values})
    endif()
  endforeach()
  foreach(_property CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN)
    get_target_property(_value ${target} ${_property})
    if(_value)
      set_property(TARGET ${world} PROPERTY ${_property} ${_value})
    endif()
  endforeach()
  get_target_property(_links ${target} LINK_LIBRARIES)
  if("nanobind-static" IN_LIST _links)
    target_link_libraries(${world} PRIVATE nanobind-static)
  endif()
  vantrel_mimir_world(${world})
  target_link_libraries(${target} PRIVATE ${world})
endfunction()
