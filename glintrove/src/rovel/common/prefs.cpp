/*
 * Keeps each preference in a function-local static signal, created with its initial value on first
 * use, so other files' start-up code can call it in any order. The theme and language questions
 * let an explicit choice win and read the system's signal only for other values.
 */
#include "rovel/common/prefs.h"

namespace rovel {

#define ROVEL_PREF(type, name, initial)   \
  ulra::Signal<type>& name() {            \
    static ulra::Signal<type> s(initial); \
    return s;                             \
  }
ROVEL_PREF(double, volume, 1.0)
ROVEL_PREF(bool, muted, false)
ROVEL_PREF(String, appearance, u"system")
ROVEL_PREF(String, language, u"system")
ROVEL_PREF(bool, hide_from_capture, true)
ROVEL_PREF(bool, fold_gaps, true)
ROVEL_PREF(bool, system_light_theme, false)
ROVEL_PREF(bool, system_chinese, true)
ROVEL_PREF(bool, app_reduced_motion, false)
#undef ROVEL_PREF

bool is_dark() {
  const String& a = appearance().get();
  if (a == u"dark") return true;
  if (a == u"light") return false;
  return !system_light_theme().get();
}

bool is_english() {
  const String& l = language().get();
  if (l == u"en") return true;
  if (l == u"zh") return false;
  return !system_chinese().get();
}

}  // namespace rovel
