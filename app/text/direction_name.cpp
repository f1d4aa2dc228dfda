/*
 * Turns a direction into its word and back, both ways from the words in directionName().
 */
#include "text/direction_name.h"

namespace glimm::app {

const char* directionName(TGlimmage::TDirection direction)
{
    switch (direction) {
    case TGlimmage::TDirection::LeftToRight:
        return "ltr";
    case TGlimmage::TDirection::RightToLeft:
        return "rtl";
    case TGlimmage::TDirection::Auto:
        break;
    }
    return "auto";
}

std::optional<TGlimmage::TDirection> directionNamed(std::string_view name)
{
    // A direction left out of this list would have a word but never be found by it; the match is
    // exact, so "LTR" gives nothing.
    for (const auto direction : {TGlimmage::TDirection::Auto, TGlimmage::TDirection::LeftToRight,
                                 TGlimmage::TDirection::RightToLeft}) {
        if (name == directionName(direction)) {
            return direction;
        }
    }
    return std::nullopt;
}

} // namespace glimm::app
