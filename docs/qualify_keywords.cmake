# Names each member's entry in the Qt help file's index by its scope, as Qt's own manuals
# do: "glimm::TGlimmage::Text() const", not "Text() const" three times over. Doxygen writes
# a member's name alone; the id it gives the entry starts with the scope.
#
#   cmake -DQHP=index.qhp -P qualify_keywords.cmake
file(READ "${QHP}" text)
# A member's id is its scope, "::", its name and "_" with a hash; a class's or a
# namespace's has no hash, and its name has the scope already.
string(REGEX REPLACE "<keyword name=\"([^\"]*)\" id=\"([^\"]*)::([^\":]*_[0-9a-f]+)\""
    "<keyword name=\"\\2::\\1\" id=\"\\2::\\3\"" text "${text}")
file(WRITE "${QHP}" "${text}")
