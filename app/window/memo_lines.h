#pragma once

#include <glimm/text_source.h>

#include <optional>

class QPlainTextEdit;

namespace glimm::app {

// A memo's text as a marquee reads it: the memo's own lines with CR LF between them and
// none after the last, so a memo holding "Mem" and an empty line gives "Mem\r\n".
//
// Built once after each edit, so a marquee may ask for it on every step for free.
class MemoLines : public TextSource {
    Q_OBJECT

public:
    explicit MemoLines(QPlainTextEdit* memo);

    QString Text() const override;

private:
    QPlainTextEdit* memo_;
    mutable std::optional<QString> text_;
};

} // namespace glimm::app
