#pragma once
// The fuzz targets of the parser suite; fuzz_driver.h says what a target is,
// and each target's file describes the input it reads.

#include <cstddef>
#include <cstdint>

namespace fuzz_position {
void FuzzOne(const uint8_t* data, size_t size);
}
namespace fuzz_line_text {
void FuzzOne(const uint8_t* data, size_t size);
}
namespace fuzz_settings {
void FuzzOne(const uint8_t* data, size_t size);
}
namespace fuzz_tournament_file {
void FuzzOne(const uint8_t* data, size_t size);
}
namespace fuzz_position_file {
void FuzzOne(const uint8_t* data, size_t size);
}
namespace fuzz_openings {
void FuzzOne(const uint8_t* data, size_t size);
}
