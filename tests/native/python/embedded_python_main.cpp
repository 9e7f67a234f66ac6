// Test entry: one interpreter for all tests, started from the configured venv's Python so
// that torch and torch_geometric are importable.

#include <thread>

#include <gtest/gtest.h>
#include <nanobind/eval.h>

#include "embedded_python.hpp"

namespace vantrel_test {

namespace {

DLManagedTensor* g_released_after_finalize = nullptr;

class EmbeddedPython : public ::testing::Environment {
public:
    void SetUp() override {
        PyConfig config;
        PyConfig_InitPythonConfig(&config);
        PyConfig_SetBytesString(&config, &config.program_name, VANTREL_TEST_PYTHON);
        PyStatus status = Py_InitializeFromConfig(&config);
        PyConfig_Clear(&config);
        if (PyStatus_Exception(status)) Py_ExitStatusException(status);
        nb::detail::init(nullptr);
        // The package's Python modules of this build tree (its native modules are not used).
        nb::module_::import_("sys").attr("path").attr("insert")(0, VANTREL_TEST_PKG_DIR);
    }

    void TearDown() override {
        if (g_released_after_finalize == nullptr) return;
        ASSERT_EQ(Py_FinalizeEx(), 0);
        DLManagedTensor* tensor = g_released_after_finalize;
        std::thread([tensor] { tensor->deleter(tensor); }).join();  // must neither hang nor crash
    }
};

}  // namespace

bool importable(const char* module) {
    try {
        nb::module_::import_(module);
        return true;
    } catch (const nb::python_error&) {
        return false;
    }
}

nb::object py_eval(const char* expression) {
    nb::dict globals;
    globals["__builtins__"] = nb::module_::import_("builtins");
    return nb::eval(nb::str(expression), globals);
}

void release_after_finalize(DLManagedTensor* tensor) { g_released_after_finalize = tensor; }

}  // namespace vantrel_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new vantrel_test::EmbeddedPython);
    return RUN_ALL_TESTS();
}
