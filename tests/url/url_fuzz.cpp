#include <cstddef>
#include <cstdint>
#include "shell/url/url.h"
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)shell::url::Url::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
