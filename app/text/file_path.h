#pragma once

#include <QByteArray>

namespace glimm::app {

// The parts of a path named by its bytes, as the system has it (which need not be UTF-8).
// The folder a path's last part stands in: "." for a bare name, "/" for one at the root.
QByteArray folderOf(const QByteArray& path);
// The last part of a path.
QByteArray baseNameOf(const QByteArray& path);

} // namespace glimm::app
