#include "shell/i18n.h"

namespace shell::i18n {

const char* tr(const char* english) {
  return english;
}

bool right_to_left() {
  return false;
}

}  // namespace shell::i18n
