// Modal message boxes behind an interface, so tests record texts and give answers.
#pragma once

#include <string>

class QWidget;

namespace plx {

class Prompter {
public:
    enum class Buttons { Ok, YesNo };
    enum class Icon { None, Information, Question, Warning, Critical };
    enum class Answer { Ok, Yes, No };

    virtual ~Prompter() = default;
    virtual Answer ask(const std::string& text, Buttons buttons = Buttons::Ok,
                       Icon icon = Icon::None, const std::string& title = "Parlix") = 0;
};

// The real one: a modal QMessageBox.
class DialogPrompter : public Prompter {
public:
    explicit DialogPrompter(QWidget* parent = nullptr) : parent_(parent) {}
    Answer ask(const std::string& text, Buttons buttons, Icon icon, const std::string& title) override;

private:
    QWidget* parent_;
};

}  // namespace plx
