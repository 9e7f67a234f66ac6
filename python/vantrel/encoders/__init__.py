"""Encoder-side helpers of the package."""
