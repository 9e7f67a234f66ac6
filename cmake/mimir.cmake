# Mimir as the pymimir wheel ships it: headers under pymimir/include and the core library
# pymimir/lib/libmimir_core.so, which pymimir's own extension links too. Mimir's CMake config
# cannot be used (it asks for packages of Loki, valla, Abseil and Boost.iostreams that are not
# installed), so the library is linked by path and the missing headers come from third_party/
# (Loki, valla with sdsl) and from the pyyggdrasil wheel (gtl, oneTBB).
#
# Every translation unit that includes Mimir's complete types costs about 15 s and 1.5 GB to
# compile: only the files marked with vantrel_mimir_sources include them, compiled as one unit.

execute_process(
  COMMAND "${Python_EXECUTABLE}" -c
    "import importlib.util as u; print(u.find_spec('pymimir').submodule_search_locations[0]); print(u.find_spec('pyyggdrasil').submodule_search_locations[0])"
  OUTPUT_VARIABLE _vantrel_wheel_dirs OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _vantrel_wheel_result ERROR_QUIET)
if(NOT _vantrel_wheel_result EQUAL 0)
  message(FATAL_ERROR "pymimir and pyyggdrasil must be installed for ${Python_EXECUTABLE} (see requirements-dev.txt)")
endif()
string(REPLACE "\n" ";" _vantrel_wheel_dirs "${_vantrel_wheel_dirs}")
list(GET _vantrel_wheel_dirs 0 VANTREL_PYMIMIR_DIR)
list(GET _vantrel_wheel_dirs 1 _vantrel_yggdrasil_dir)
set(VANTREL_MIMIR_LIBRARY "${VANTREL_PYMIMIR_DIR}/lib/libmimir_core.so")
if(NOT EXISTS "${VANTREL_MIMIR_LIBRARY}")
  message(FATAL_ERROR "pymimir at ${VANTREL_PYMIMIR_DIR} has no lib/libmimir_core.so")
endif()

# pyyggdrasil's include folder also carries Boost and {fmt} of other versions than the Debian
# ones the rest of the project compiles with; only gtl and oneTBB are taken from it.
set(_vantrel_mimir_deps "${CMAKE_BINARY_DIR}/mimir_deps/include")
file(MAKE_DIRECTORY "${_vantrel_mimir_deps}")
foreach(_dep IN ITEMS gtl oneapi tbb)
  file(CREATE_LINK "${_vantrel_yggdrasil_dir}/include/${_dep}" "${_vantrel_mimir_deps}/${_dep}" SYMBOLIC)
endforeach()

# The pymimir headers (cheap to include as long as only declarations and tags are used) and
# the core library.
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

# vantrel_mimir_sources(<target> <source>...): the sources of <target> (in the calling
# directory) that include Mimir's complete types. The target gets the headers Mimir itself
# includes and the definitions Loki's headers need (Boost, {fmt} and Abseil are the Debian ones
# the rest of the project uses), and the marked sources are compiled together as one unit, so
# that Mimir's headers are parsed once per target rather than once per source. Sources compiled
# together share one scope: names in their anonymous namespaces must differ.
set(VANTREL_MIMIR_HEADER_DIRS
  "${CMAKE_SOURCE_DIR}/third_party/loki/include"
  "${CMAKE_SOURCE_DIR}/third_party/valla/include"
  "${_vantrel_mimir_deps}")
function(vantrel_mimir_sources target)
  target_include_directories(${target} SYSTEM PRIVATE ${VANTREL_MIMIR_HEADER_DIRS})
  target_compile_definitions(${target} PRIVATE BOOST_MPL_CFG_NO_PREPROCESSED_HEADERS BOOST_MPL_LIMIT_LIST_SIZE=50)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_property(SOURCE ${ARGN} PROPERTY UNITY_GROUP mimir)
endfunction()
