import pytest

np = pytest.importorskip("numpy")


@pytest.fixture
def g():
    import vantrel._graphhub as module

    return module
