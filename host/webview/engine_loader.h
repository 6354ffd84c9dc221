#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/webview/engine.h"

namespace ulra::webview {

// The web engine, or none with the reason in `why`.
std::unique_ptr<Engine> load_engine(EngineHooks* hooks, std::string& why);

}  // namespace ulra::webview
