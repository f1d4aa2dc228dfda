#include "glyphs/harfbuzz_tables.h"

#include <QByteArray>
#include <memory>

namespace glimm {
namespace {

// HarfBuzz keeps the blob of each table it has asked for, and lets go of Qt's copy with it.
hb_blob_t* tableOf(hb_face_t*, hb_tag_t tag, void* face)
{
    const char name[4] = {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16),
                          static_cast<char>(tag >> 8), static_cast<char>(tag)};
    auto bytes = std::make_unique<QByteArray>(static_cast<const QRawFont*>(face)->fontTable(name));
    if (bytes->isEmpty()) {
        return nullptr;
    }
    const char* data = bytes->constData();
    const auto length = static_cast<unsigned>(bytes->size());
    return hb_blob_create(data, length, HB_MEMORY_MODE_READONLY, bytes.release(),
                          [](void* held) { delete static_cast<QByteArray*>(held); });
}

} // namespace

hb_face_t* HarfBuzzFaceOf(const QRawFont& face)
{
    auto* held = new QRawFont(face);
    return hb_face_create_for_tables(tableOf, held,
                                     [](void* copy) { delete static_cast<QRawFont*>(copy); });
}

} // namespace glimm
