#pragma once

// A helper that reaches up into the store's transaction: the layer check
// must refuse it.
#include "core/layout/store_change.hpp"
