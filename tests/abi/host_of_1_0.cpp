// A host as built against Glimm 1.0's headers: StringList's accessors were inline there,
// reading the list's members where 1.0 laid them out.
#include <glimm/text_source.h>

#include <cstdio>

int main()
{
    const glimm::StringList list(QStringList{QStringLiteral("one"), QStringLiteral("two")});
    const bool right = list.lines().size() == 2 && list.LineBreak() == QStringLiteral("\r\n") &&
                       list.TrailingLineBreak();
    std::puts(right ? "the lines read right" : "the lines read wrong");
    return right ? 0 : 1;
}
