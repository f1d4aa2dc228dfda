/*
 * Splits a path at its last slash.
 */
#include "text/file_path.h"

namespace glimm::app {

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        return QByteArrayLiteral(".");
    }
    return slash == 0 ? QByteArrayLiteral("/") : path.first(slash);
}

QByteArray baseNameOf(const QByteArray& path)
{
    // With no slash, -1 + 1 takes the whole name; "a/" gives an empty one.
    return path.mid(path.lastIndexOf('/') + 1);
}

} // namespace glimm::app
