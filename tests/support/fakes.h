// Recorders that stand in for message windows, message boxes and the main window's lamps.
#pragma once

#include "core/ports.h"
#include "platform/message_box.h"
#include "platform/sound.h"

#include <deque>
#include <string>
#include <vector>

namespace plx::test {

struct RecordingMessages : Messages {
    std::vector<std::string> information, errors;
    void showInformation(const std::string& text) override { information.push_back(text); }
    void showError(const std::string& text) override { errors.push_back(text); }
};

struct ScriptedPrompter : Prompter {
    std::vector<std::string> texts;
    std::deque<Answer> answers;  // given in order; Ok/Yes when none is left
    Answer ask(const std::string& text, Buttons buttons, Icon, const std::string&) override {
        texts.push_back(text);
        if (!answers.empty()) {
            Answer a = answers.front();
            answers.pop_front();
            return a;
        }
        return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
    }
};

struct RecordingSound : SoundPlayer {
    std::vector<std::string> played;
    int stops = 0;
    void playAsync(const std::string& file) override { played.push_back(file); }
    void stop() override { ++stops; }
};

struct RecordingIndicators : CallIndicators {
    bool connected = false;
    bool logoVisible = true;
    int durationResets = 0, pictureClears = 0;
    bool mic = false;
    CamLamp cam = CamLamp::Off;
    void setCallStateLamps(bool c) override { connected = c; }
    void resetCallDuration() override { ++durationResets; }
    void setLogoVisible(bool v) override { logoVisible = v; }
    void clearVideoPicture() override { ++pictureClears; }
    void setMicLamp(bool on) override { mic = on; }
    void setCamLamp(CamLamp s) override { cam = s; }
};

}  // namespace plx::test
