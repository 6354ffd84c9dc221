#include <cstdio>

#include "rovel/startup/demux_dump.h"

int main() {
  if (rovel::demux_dump()) return 0;
  std::printf("Glintrove viewer %s\n", ROVEL_VERSION);
  return 0;
}
