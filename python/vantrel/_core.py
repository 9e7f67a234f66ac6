"""The classes the native loaders instantiate.

``BatchEncoding`` is the native class itself, so that ``type()`` of an encoding is the
same after ``BatchBuilder.build()`` and after a pickle round trip.
"""

from vantrel._graphhub import BatchEncoding

__all__ = ["BatchEncoding"]
