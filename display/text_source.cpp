#include <glimm/text_source.h>

#include <utility>

namespace glimm {

StringList::StringList(QObject* parent)
    : TextSource(parent)
{
}

StringList::StringList(QStringList lines, QObject* parent)
    : TextSource(parent)
    , lines_(std::move(lines))
{
}

QString StringList::Text() const
{
    if (!text_) {
        QString text = lines_.join(lineBreak_);
        if (trailingLineBreak_ && !lines_.isEmpty()) {
            text += lineBreak_;
        }
        text_ = std::move(text);
    }
    return *text_;
}

void StringList::invalidate()
{
    text_.reset();
    emit TextChanged();
}

void StringList::setLines(QStringList lines)
{
    lines_ = std::move(lines);
    invalidate();
}

void StringList::append(const QString& line)
{
    lines_.append(line);
    invalidate();
}

void StringList::setLineBreak(const QString& lineBreak)
{
    lineBreak_ = lineBreak;
    invalidate();
}

void StringList::setTrailingLineBreak(bool on)
{
    trailingLineBreak_ = on;
    invalidate();
}

} // namespace glimm
