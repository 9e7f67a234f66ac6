#pragma once
// Functions of _statelink that other shared objects call (the Mimir-side encoders' bindings,
// tests): exported from the module's shared object, which hides everything else.

#define VANTREL_STATELINK_EXPORT __attribute__((visibility("default")))
