# _tasklink is a CMake project of its own (tasklink/CMakeLists.txt), configured and built
# from here. It binds with nanobind 3 in split mode, to share pytyr's type registry, and
# compiles against the Boost and {fmt} that pytyr's wheels bundle, while this project binds
# with nanobind 2 in pymimir's domain and uses the system's Boost and {fmt}. Both nanobind
# versions define CMake functions of the same names, and both Boost and {fmt} installations
# imported targets of the same names: neither pair fits into one project.
include(ExternalProject)
if(POLICY CMP0225)
  # The sub-project is installed with an explicit prefix (wheel builds only).
  cmake_policy(SET CMP0225 NEW)
endif()

set(VANTREL_TASKLINK_BINARY_DIR "${CMAKE_BINARY_DIR}/tasklink")

# Boost is the one library whose headers the two projects must agree on: the Semantic
# records that _tasklink allocates and _graphhub frees hold Boost small vectors. The sources
# that build those records also format messages with the {fmt} that _graphhub links.
get_target_property(_vantrel_boost_includes Boost::headers INTERFACE_INCLUDE_DIRECTORIES)
string(REPLACE ";" "|" _vantrel_boost_includes "${_vantrel_boost_includes}")
string(REPLACE ";" "|" _vantrel_warnings "${VANTREL_WARNINGS}")
math(EXPR _vantrel_boost_version "${Boost_VERSION_MAJOR} * 100000 + ${Boost_VERSION_MINOR} * 100 + ${Boost_VERSION_PATCH}")

ExternalProject_Add(vantrel_tasklink_project
  SOURCE_DIR "${CMAKE_SOURCE_DIR}/tasklink"
  BINARY_DIR "${VANTREL_TASKLINK_BINARY_DIR}"
  CMAKE_ARGS
    "-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}"
    "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}"
    "-DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}"
    "-DPython_EXECUTABLE=${Python_EXECUTABLE}"
    "-DVANTREL_PKG_DIR=${VANTREL_PKG_DIR}"
    "-DVANTREL_GRAPHHUB_LIBRARY=$<TARGET_FILE:vantrel_graphhub>"
    "-DVANTREL_GRAPHHUB_BOOST_INCLUDE_DIRS=${_vantrel_boost_includes}"
    "-DVANTREL_GRAPHHUB_BOOST_VERSION=${_vantrel_boost_version}"
    "-DVANTREL_GRAPHHUB_FMT_LIBRARY=$<TARGET_FILE:fmt::fmt>"
    "-DVANTREL_WARNINGS=${_vantrel_warnings}"
    "-DVANTREL_BUILD_TESTS=${VANTREL_BUILD_TESTS}"
    "-DVANTREL_SANITIZE=${VANTREL_SANITIZE}"
    "-DVANTREL_FAULT_INJECTION=${VANTREL_FAULT_INJECTION}"
    "-DVANTREL_INSTALL=${SKBUILD}"
  LIST_SEPARATOR "|"
  # Ninja in the sub-build is a no-op when nothing changed; without this its sources
  # would only be looked at on the first build.
  BUILD_ALWAYS TRUE
  INSTALL_COMMAND ""
  # Built after the main targets, so that the two builds do not compete for cores.
  DEPENDS vantrel_graphhub _graphhub)

if(SKBUILD)
  # The sub-project's own install step sets the wheel's RUNPATHs on _tasklink and
  # libvantrel_tasklink.
  install(CODE "
    execute_process(
      COMMAND \"${CMAKE_COMMAND}\" --install \"${VANTREL_TASKLINK_BINARY_DIR}\"
              --prefix \"\${CMAKE_INSTALL_PREFIX}\" --config \"\${CMAKE_INSTALL_CONFIG_NAME}\"
      COMMAND_ERROR_IS_FATAL ANY)")
endif()

if(VANTREL_BUILD_TESTS)
  add_test(NAME tasklink_native_tests
    COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${VANTREL_TASKLINK_BINARY_DIR}" --output-on-failure)
endif()
