#pragma once
// A time zone for the length of a test: TZ set and read again, then unset.

#include <cstdlib>
#include <ctime>

namespace rovel::testing {

struct Zone {
  explicit Zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~Zone() {
    ::unsetenv("TZ");
    ::tzset();
  }
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;
};

}  // namespace rovel::testing
