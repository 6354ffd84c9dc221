// Loads the web engine module: from the folder "ULRA_WEBVIEW2_DIR" names when it is set, else from
// the program's own folder, else from the build that made the program.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/webview/engine_loader.h"

namespace ulra::webview {

std::unique_ptr<Engine> load_engine(EngineHooks* hooks, std::string& why) {
#ifdef ULRA_WEBVIEW_OFF
  (void)hooks;
  why = "built without web views";
  return nullptr;
#else
  constexpr const char* kModule = "libulra_webkit_views.so";
  std::vector<std::string> folders;
  if (const char* dir = std::getenv("ULRA_WEBVIEW2_DIR"); dir && *dir) {
    folders.emplace_back(dir);
  } else {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      std::string exe(self, static_cast<size_t>(n));
      folders.push_back(exe.substr(0, exe.rfind('/')));
    }
    folders.emplace_back(ULRA_WEBVIEW_MODULE_DIR);
  }
  for (const std::string& folder : folders) {
    std::string path = folder + "/" + kModule;
    if (::access(path.c_str(), R_OK) != 0) continue;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* e = ::dlerror();
      why = e ? e : "the web engine did not load";
      return nullptr;
    }
    using Make = Engine* (*)(EngineHooks*);
    auto make = reinterpret_cast<Make>(::dlsym(handle, "ulra_webview_engine"));
    if (!make) {
      why = "the web engine module has no entry";
      return nullptr;
    }
    // The module stays loaded for the life of the process, as its engine does.
    return std::unique_ptr<Engine>(make(hooks));
  }
  why = "no web engine module";
  return nullptr;
#endif
}

}  // namespace ulra::webview
