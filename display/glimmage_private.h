#pragma once

#include <QString>

namespace glimm {

// What a TGlimmage keeps beyond its published fields.
class TGlimmagePrivate {
public:
    // The name screen readers were last told of, so that they hear of a new one once.
    QString announcedName;
};

} // namespace glimm
