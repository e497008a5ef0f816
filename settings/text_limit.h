// A typing limit counted in characters, so a name of 40 letters from any script fits its
// 40-character box (QLineEdit's own limit counts UTF-16 units: 20 characters outside the BMP).
#pragma once

#include <QValidator>

class QLineEdit;

namespace plx {

class CharacterLimit : public QValidator {
public:
    // Puts the limit on the box; the box is the parent. Text set while the box has no
    // validator is kept whole however long; from then on typing never makes it longer than
    // the limit or than what it holds.
    CharacterLimit(QLineEdit* edit, int limit);

    int limit() const { return limit_; }

    State validate(QString& input, int& pos) const override;

    // Characters of a text: a surrogate pair is one.
    static int characters(QStringView text);

private:
    int limit_;
    int allowed_;  // the limit, or the length of a longer text the box was filled with
};

}  // namespace plx
