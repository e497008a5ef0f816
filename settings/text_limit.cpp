#include "settings/text_limit.h"

#include <QLineEdit>

#include <algorithm>

namespace plx {

CharacterLimit::CharacterLimit(QLineEdit* edit, int limit)
    : QValidator(edit), limit_(limit), allowed_(std::max(limit, characters(edit->text()))) {
    edit->setMaxLength(32767);
    edit->setValidator(this);
    // Shortening a long loaded value lowers what may be typed back, down to the limit.
    connect(edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { allowed_ = std::max(limit_, characters(text)); });
}

int CharacterLimit::characters(QStringView text) {
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        ++n;
    }
    return n;
}

QValidator::State CharacterLimit::validate(QString& input, int& pos) const {
    int excess = characters(input) - allowed_;
    if (excess <= 0) return Acceptable;
    // Drop what was just typed or pasted: the characters before the cursor, whole.
    qsizetype end = std::clamp<qsizetype>(pos, 0, input.size());
    qsizetype start = end;
    while (excess > 0 && start > 0) {
        --start;
        if (start > 0 && input[start].isLowSurrogate() && input[start - 1].isHighSurrogate()) --start;
        --excess;
    }
    input.remove(start, end - start);
    pos = static_cast<int>(start);
    // A cursor at the very start left nothing to drop before it: cut the end.
    while (excess > 0 && !input.isEmpty()) {
        qsizetype last = input.size() - 1;
        if (last > 0 && input[last].isLowSurrogate() && input[last - 1].isHighSurrogate()) --last;
        input.truncate(last);
        --excess;
    }
    pos = std::min<int>(pos, static_cast<int>(input.size()));
    return Acceptable;
}

}  // namespace plx
