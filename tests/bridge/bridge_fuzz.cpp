// Arbitrary bytes as bridge messages: decoding, the access check and
// dispatch must answer each exactly once and never crash.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* app = new test::BridgeFixture();
  std::string_view message(reinterpret_cast<const char*>(data), size);
  std::string answer = app->call(message);
  if (answer.empty()) std::abort();
  return 0;
}
