// DLPack export and the Python access layer inside an embedded interpreter: what Python
// code cannot observe (reference counts across threads, raw buffer addresses, deleters
// called without the interpreter lock or after finalisation).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <Python.h>
#include <gtest/gtest.h>
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>
#include <unistd.h>

#include "embedded_python.hpp"
#include "vantrel/buffer_stock.hpp"
#include "vantrel/dlpack_export.hpp"
#include "vantrel/python_access.hpp"

namespace nb = nanobind;
namespace du = vantrel::dlpack_utils;
namespace vpy = vantrel::py;

namespace {

// A consumer's take-over: the capsule is renamed and the record is the caller's to delete.
DLManagedTensor* take_over(nb::handle capsule) {
    // A consumer's take-over under the DLPack protocol: fetch the record under "dltensor", then
    // rename the capsule to "used_dltensor" so its destructor leaves the record alone. Either
    // failure throws with CPython's error.
    auto* tensor = static_cast<DLManagedTensor*>(PyCapsule_GetPointer(capsule.ptr(), "dltensor"));
    if (tensor == nullptr || PyCapsule_SetName(capsule.ptr(), "used_dltensor") != 0) throw nb::python_error();
    return tensor;
}

// Releases the interpreter lock before running the deleter on another thread and joining it. A
// deleter that reacquires the lock to drop its owner would deadlock if the lock were still held
// here.
void delete_on_thread_without_gil(DLManagedTensor* tensor) {
    Py_BEGIN_ALLOW_THREADS std::thread([tensor] { tensor->deleter(tensor); }).join();
    Py_END_ALLOW_THREADS
}


// Lending adds one reference to the owner. That reference survives the renamed capsule and is
// dropped only when the deleter runs, here on a thread without the lock.
TEST(DlpackExport, LentCapsuleHoldsOwnerUntilDeleterRunsOnAnotherThread) {
    nb::object owner = nb::steal(PyList_New(0));
    const Py_ssize_t before = Py_REFCNT(owner.ptr());
    std::vector<float> values{1.f, 2.f, 3.f, 4.f, 5.f, 6.f};

    nb::object capsule = du::lend_vector_to_dlpack_2d<float>(values, 2, 3, owner);
    EXPECT_EQ(Py_REFCNT(owner.ptr()), before + 1);

    DLManagedTensor* tensor = take_over(capsule);
    EXPECT_EQ(tensor->dl_tensor.data, values.data());
    EXPECT_EQ(tensor->dl_tensor.ndim, 2);
    // Shape 2×3 with null strides means row-major contiguous storage of the six values.
    EXPECT_EQ(tensor->dl_tensor.shape[0], 2);
    EXPECT_EQ(tensor->dl_tensor.shape[1], 3);
    EXPECT_EQ(tensor->dl_tensor.dtype.code, kDLFloat);
    EXPECT_EQ(tensor->dl_tensor.dtype.bits, 32);
    EXPECT_EQ(tensor->dl_tensor.strides, nullptr);
    EXPECT_EQ(tensor->dl_tensor.device.device_type, kDLCPU);

    capsule.reset();  // renamed: its destructor leaves the record alone
    EXPECT_EQ(Py_REFCNT(owner.ptr()), before + 1);

    delete_on_thread_without_gil(tensor);
    EXPECT_EQ(Py_REFCNT(owner.ptr()), before);
    EXPECT_EQ(values.size(), 6u);  // lent, never moved
}

// An untaken capsule's destructor releases the owner reference taken when lending.
TEST(DlpackExport, UnconsumedLentCapsuleReleasesOwnerWhenCollected) {
    nb::object owner = nb::steal(PyList_New(0));
    const Py_ssize_t before = Py_REFCNT(owner.ptr());
    std::vector<std::int64_t> values{7, 8, 9};
    {
        nb::object capsule = du::lend_vector_to_dlpack_1d<std::int64_t>(values, owner);
        EXPECT_EQ(Py_REFCNT(owner.ptr()), before + 1);
    }
    EXPECT_EQ(Py_REFCNT(owner.ptr()), before);
}

// A 2×3 shape needs 6 values but the vector holds 5. The lend must throw length_error without
// keeping the owner reference.
TEST(DlpackExport, LentShapeLargerThanVectorIsRefusedAndDropsOwner) {
    nb::object owner = nb::steal(PyList_New(0));
    const Py_ssize_t before = Py_REFCNT(owner.ptr());
    std::vector<float> values(5, 0.f);
    EXPECT_THROW(du::lend_vector_to_dlpack_2d<float>(values, 2, 3, owner), std::length_error);
    EXPECT_EQ(Py_REFCNT(owner.ptr()), before);
}

// The owned export moves the vector's buffer into the record: the address matches and the argument
// is left empty.
TEST(DlpackExport, OwnedExportMovesBufferAndEmptiesArgument) {
    std::vector<std::int64_t> values{1, 2, 3, 4};
    values.reserve(64);  // spare capacity travels with the buffer
    const std::int64_t* buffer = values.data();
    nb::object capsule = du::vector_to_dlpack_1d<std::int64_t>(std::move(values));
    EXPECT_TRUE(values.empty());

    DLManagedTensor* tensor = take_over(capsule);
    EXPECT_EQ(tensor->dl_tensor.data, buffer);
    EXPECT_EQ(tensor->dl_tensor.ndim, 1);
    EXPECT_EQ(tensor->dl_tensor.shape[0], 4);
    EXPECT_EQ(tensor->dl_tensor.dtype.code, kDLInt);
    EXPECT_EQ(tensor->dl_tensor.dtype.bits, 64);
    delete_on_thread_without_gil(tensor);  // owned: frees without the lock
}

TEST(DlpackExport, DeadOwnedBuffersGoToTheStockForTheNextBatch) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitizer builds keep no stock";
#endif
    // 5·2²⁰ bytes / 4 = 1310720 floats.
    const std::size_t n = (std::size_t{5} << 20) / sizeof(float);  // 5 MB, a size no other test stocks
    std::vector<float> values(n, 1.f);
    const float* buffer = values.data();
    DLManagedTensor* tensor = take_over(du::vector_to_dlpack_1d<float>(std::move(values)));
    delete_on_thread_without_gil(tensor);
    // The deleter returns the dead buffer to the stock, so the next request of the same size gets
    // the same address.
    EXPECT_EQ(vantrel::stocked_vector<float>(n).data(), buffer);
}

// An empty export has null data with shape (0). Torch must still convert it to a one-dimensional
// tensor with 0 elements.
TEST(DlpackExport, EmptyOwnedExportHasNullDataAndConverts) {
    nb::object capsule = du::vector_to_dlpack_1d<float>(std::vector<float>{});
    auto* tensor = static_cast<DLManagedTensor*>(PyCapsule_GetPointer(capsule.ptr(), "dltensor"));
    ASSERT_NE(tensor, nullptr);
    EXPECT_EQ(tensor->dl_tensor.data, nullptr);
    EXPECT_EQ(tensor->dl_tensor.ndim, 1);
    EXPECT_EQ(tensor->dl_tensor.shape[0], 0);

    if (!vantrel_test::importable("torch")) GTEST_SKIP() << "torch is not importable";
    nb::object converted = du::capsule_to_tensor(capsule);
    EXPECT_EQ(nb::cast<nb::tuple>(converted.attr("shape")).size(), 1u);
    EXPECT_EQ(nb::cast<std::int64_t>(converted.attr("numel")()), 0);
}

TEST(DlpackExport, TorchTensorReadsTheExportedBufferWithoutCopy) {
    if (!vantrel_test::importable("torch")) GTEST_SKIP() << "torch is not importable";
    std::vector<float> values{10.f, 11.f, 12.f, 13.f, 14.f, 15.f};
    const auto address = reinterpret_cast<std::uintptr_t>(values.data());

    nb::object tensor = du::capsule_to_tensor(du::vector_to_dlpack_2d<float>(std::move(values), 2, 3));
    EXPECT_EQ(nb::cast<std::uintptr_t>(tensor.attr("data_ptr")()), address);
    // Row 1 of the 2×3 tensor is 13, 14, 15.
    nb::object second_row = tensor[nb::int_(1)].attr("tolist")();
    EXPECT_EQ(nb::cast<float>(second_row[0]), 13.f);
    EXPECT_EQ(nb::cast<float>(second_row[2]), 15.f);

    std::vector<std::int64_t> copied{0, 3, 5};
    // copy_vector_to_dlpack_1d copies: the tensor has its own address and the source keeps its 3
    // values.
    nb::object ptr = du::capsule_to_tensor(du::copy_vector_to_dlpack_1d(copied));
    EXPECT_NE(nb::cast<std::uintptr_t>(ptr.attr("data_ptr")()), reinterpret_cast<std::uintptr_t>(copied.data()));
    EXPECT_EQ(copied.size(), 3u);
}

// capsule_to_tensor returns a tensor unchanged (the same object) and raises on a capsule with
// another name. It passes any other object to torch's conversion: [1.5, 2.5] sums to 4.
TEST(DlpackExport, TensorRuleSendsOtherObjectsThroughTorchConversion) {
    if (!vantrel_test::importable("torch")) GTEST_SKIP() << "torch is not importable";
    nb::object tensor = vpy::torch_zeros_fn()(nb::int_(2));
    EXPECT_TRUE(du::capsule_to_tensor(tensor).is(tensor));

    nb::object other_capsule = nb::steal(PyCapsule_New(reinterpret_cast<void*>(1), "not_dltensor", nullptr));
    EXPECT_THROW(du::capsule_to_tensor(other_capsule), nb::python_error);

    nb::list floats;
    floats.append(1.5);
    floats.append(2.5);
    nb::object from_list = du::capsule_to_tensor(floats);
    EXPECT_EQ(nb::cast<double>(from_list.attr("sum")().attr("item")()), 4.0);
}

TEST(DlpackExport, ReleaseAfterFinalizationLeaksOwnerInsteadOfCrashing) {
    // Static so the buffer is still valid when the deleter runs after finalisation in the
    // environment's TearDown.
    static std::vector<float> values{1.f};
    nb::object owner = nb::steal(PyList_New(0));
    nb::object capsule = du::lend_vector_to_dlpack_1d<float>(values, owner);
    vantrel_test::release_after_finalize(take_over(capsule));
}

TEST(PythonAccess, ToStdStringCutsAtNulAndRaisesOnLoneSurrogate) {
    // The plain conversion stops at the first NUL, while the whole variant keeps all 5 bytes.
    EXPECT_EQ(vpy::to_std_string(nb::str("ab\0cd", 5)), "ab");
    EXPECT_EQ(vpy::to_whole_std_string(nb::str("ab\0cd", 5)), std::string("ab\0cd", 5));
    // A non-string object is converted through its text, so 42 gives "42".
    EXPECT_EQ(vpy::to_std_string(nb::int_(42)), "42");
    // A lone surrogate cannot be encoded, so the conversion must raise UnicodeEncodeError.
    nb::object surrogate = nb::steal(PyUnicode_FromOrdinal(0xD800));
    try {
        vpy::to_std_string(surrogate);
        FAIL() << "a lone surrogate must raise";
    } catch (nb::python_error& e) {
        EXPECT_TRUE(e.matches(PyExc_UnicodeEncodeError));
    }
}

// Unwraps only a list holding exactly one element that is itself a list. Two lists, an empty list,
// one string, a tuple or a string come back as the same object.
TEST(PythonAccess, FlattenSingleGraphMetadataListUnwrapsOnlyAListHoldingOneList) {
    nb::object inner = vantrel_test::py_eval("['a', 'b']");
    nb::list outer;
    outer.append(inner);
    EXPECT_TRUE(vpy::flatten_single_graph_metadata_list(outer).is(inner));

    for (const char* unchanged : {"[['a'], ['b']]", "[]", "['a']", "(['a'],)", "'ab'"}) {
        nb::object value = vantrel_test::py_eval(unchanged);
        EXPECT_TRUE(vpy::flatten_single_graph_metadata_list(value).is(value)) << unchanged;
    }
    // List subclasses also unwrap, so a different object comes back.
    nb::object subclassed = vantrel_test::py_eval("type('L', (list,), {})([type('L2', (list,), {})(['x'])])");
    EXPECT_FALSE(vpy::flatten_single_graph_metadata_list(subclassed).is(subclassed));
}

// Two attempts against a None entry in sys.modules both raise ImportError, so a failed lookup is
// not cached. Once a lookup succeeds, the function is cached even after the module leaves
// sys.modules.
TEST(PythonAccess, GetterRetriesAfterImportErrorAndThenCaches) {
    namespace fs = std::filesystem;
    nb::module_ sys = nb::module_::import_("sys");
    nb::object modules = sys.attr("modules");
    // A None entry in sys.modules makes the import fail, whether the package is installed or not.
    modules["vantrel.encoders.flat_data"] = nb::none();
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            vpy::vantrel_flat_relation_data_from_pyg_fn();
            FAIL() << "expected ImportError";
        } catch (nb::python_error& e) {
            EXPECT_TRUE(e.matches(PyExc_ImportError));
        }
    }
    modules.attr("pop")("vantrel.encoders.flat_data");

    // The process id in the name keeps concurrent test runs from sharing the stub directory.
    const fs::path root = fs::temp_directory_path() / ("vantrel_getter_" + std::to_string(::getpid()));
    // The stub package is written only when no vantrel package can be found, so an installed one
    // is used as it is.
    if (nb::module_::import_("importlib.util").attr("find_spec")("vantrel").is_none()) {
        fs::remove_all(root);
        fs::create_directories(root / "vantrel" / "encoders");
        std::ofstream(root / "vantrel" / "__init__.py") << "";
        std::ofstream(root / "vantrel" / "encoders" / "__init__.py") << "";
        std::ofstream(root / "vantrel" / "encoders" / "flat_data.py")
            << "def flat_relation_data_from_pyg(d, *, schema_fingerprint): return d\n";
        sys.attr("path").attr("insert")(0, root.string());
        // Clears the import finders' caches so the newly created directory is seen.
        nb::module_::import_("importlib").attr("invalidate_caches")();
    }

    nb::handle first = vpy::vantrel_flat_relation_data_from_pyg_fn();
    EXPECT_EQ(nb::cast<std::string>(first.attr("__name__")), "flat_relation_data_from_pyg");
    modules.attr("pop")("vantrel.encoders.flat_data");
    EXPECT_TRUE(vpy::vantrel_flat_relation_data_from_pyg_fn().is(first));
    EXPECT_TRUE(vpy::vantrel_flat_data_module().is(vpy::vantrel_flat_data_module()));
    fs::remove_all(root);
}

// The class's __setattr__ raises for every key, yet set_python_attribute still writes the value
// into the instance __dict__.
TEST(PythonAccess, SetPythonAttributeBypassesClassSetattr) {
    nb::object cls = vantrel_test::py_eval(
        "type('Guarded', (), {'__setattr__': lambda self, k, v: (_ for _ in ()).throw(AttributeError(k))})");
    nb::object obj = cls();
    vpy::set_python_attribute(obj, std::string("free"), nb::int_(3));
    EXPECT_EQ(nb::cast<int>(obj.attr("__dict__")["free"]), 3);
}

}  // namespace
