#pragma once

#include <glimm/glimmage.h>

#include <optional>
#include <string_view>

namespace glimm::app {

// How the command line and the direction topic name a direction: "auto", "ltr", "rtl".
const char* directionName(TGlimmage::TDirection direction);
// The direction `name` names, or nothing for any other word.
std::optional<TGlimmage::TDirection> directionNamed(std::string_view name);

} // namespace glimm::app
