# Tells PyQt6's uic (uic.loadUi and pyuic6) where the sign-board marquee of a .ui file
# comes from. Designer writes it as glimm::TGlimmage from <glimm/glimmage.h>, a C++ name
# and header that uic cannot turn into the glimm module by itself.
pluginType = MODULE  # noqa: F821 (uic runs this file with MODULE defined)


def moduleInformation():
    # The module's own name too: uic reads glimm::TGlimmage::TDirection::... as glimm's.
    return "glimm", ("glimm.TGlimmage", "glimm")
