#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A fuzz target that can tell how its reader took an input defines this
// function and calls it from its LLVMFuzzerTestOneInput: it reads the input
// as the program would and returns the first error the reader reported,
// empty when the input was read whole. The corpus replay checks each error
// against the target's table of expected errors (tests/fuzz/<target>.errors).
std::string FuzzInputError(const uint8_t* data, size_t size);
