#include "src/lib/startup.h"

// The program reads no argument and no environment setting of its own.
int main() {
  app::startup();
  return 0;
}
