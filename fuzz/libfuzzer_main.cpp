// libFuzzer entry for a binary built from exactly one target file.
#include <cstdlib>
#include <string>

#include "core/vxdefs.h"
#include "fuzz_target.h"

// A long campaign may lower the pixel limit further (VX_FUZZ_MAX_PIXELS=65536): inputs
// that claim larger images are then refused before decoding, and the executions a second
// go up with the smaller buffers. Unset, the limit is the replay's.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* v = std::getenv("VX_FUZZ_MAX_PIXELS")) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    if (end != v && *end == '\0' && n > 0) vx::SetMaxImagePixels(n);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const auto& t : vxfuzz::Targets()) t.entry(data, size);
  return 0;
}
