#pragma once

#include <QRawFont>
#include <hb.h>

namespace glimm {

// A HarfBuzz face over `face`'s own tables, read through Qt (which finds a face's file
// however it was installed); the caller destroys it. Each table is copied in the first time
// HarfBuzz asks for it, and let go of with the face.
hb_face_t* HarfBuzzFaceOf(const QRawFont& face);

} // namespace glimm
