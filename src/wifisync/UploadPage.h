#pragma once

#include <string_view>

namespace tonewell::wifisync {

// The upload page's files, compiled in from resources/wifisync. The template's fields are
// written {{name}}.
std::string_view pageTemplate();
std::string_view pageScript();
std::string_view pageStyle();

} // namespace tonewell::wifisync
