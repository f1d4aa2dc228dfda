#pragma once

#include <glimm/glimm_export.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace glimm {

/// Where a marquee takes its text from: a list of lines owned elsewhere, read as one
/// UTF-16 text. The marquee asks for the length on every animation step and for the text
/// whenever it appends a copy, so a source should answer both without rebuilding the
/// text each time.
class GLIMM_EXPORT TextSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    /// The whole text, lines and line breaks included.
    virtual QString Text() const = 0;
    /// The number of UTF-16 code units of Text().
    virtual qsizetype Length() const { return Text().size(); }

signals:
    /// The text has changed. A marquee shows the new text from its next copy on, and tells
    /// screen readers of it at once; a source should emit it after every change.
    void TextChanged();
};

/// A plain list of lines, each followed by LineBreak(); the last one too unless
/// TrailingLineBreak() is switched off.
class GLIMM_EXPORT StringList : public TextSource {
    Q_OBJECT

public:
    /// A list with no lines, or with `lines`.
    ///@{
    explicit StringList(QObject* parent = nullptr);
    explicit StringList(QStringList lines, QObject* parent = nullptr);
    ///@}
    ~StringList() override;

    QString Text() const override;

    /// The lines; setting or appending emits TextChanged.
    ///@{
    const QStringList& lines() const noexcept;
    void setLines(QStringList lines);
    void append(const QString& line);
    ///@}

    /// What follows each line: CR LF unless changed.
    ///@{
    const QString& LineBreak() const noexcept;
    void setLineBreak(const QString& lineBreak);
    ///@}

    /// Whether the last line is followed by a line break too: on unless switched off.
    ///@{
    bool TrailingLineBreak() const noexcept;
    void setTrailingLineBreak(bool on);
    ///@}

private:
    /// Forgets the joined text and says that it changed.
    void invalidate();

    /// The lines, their break and the text joined from them, out of the class's layout,
    /// so that what a list keeps can change without changing what hosts were built
    /// against.
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace glimm
