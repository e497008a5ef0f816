// Recorders that stand in for message windows, message boxes, the main window's lamps
// and the call's data link.
#pragma once

#include "core/ports.h"
#include "platform/message_box.h"
#include "platform/sound.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace plx::test {

// Two lists tell information from errors, but the order between the two kinds is not kept.
struct RecordingMessages : Messages {
    std::vector<std::string> information, errors;
    void showInformation(const std::string& text) override { information.push_back(text); }
    void showError(const std::string& text) override { errors.push_back(text); }
};

// Returns at once instead of waiting for a user. Only the text is recorded, so tests cannot check
// the icon, buttons or title.
struct ScriptedPrompter : Prompter {
    std::vector<std::string> texts;
    std::deque<Answer> answers;  // given in order; Ok/Yes when none is left
    Answer ask(const std::string& text, Buttons buttons, Icon, const std::string&) override {
        texts.push_back(text);
        // A scripted answer is returned whatever buttons were asked for, so the test must queue
        // answers that fit.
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

// Lamps and logo hold just the last value set, while the two counters show repeated calls. The
// logo starts visible, so hiding it shows as a change.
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

// Records every data message offered; takes it (answers its length) unless `refuse` is set.
struct RecordingSender : DataSender {
    std::vector<std::string> offered;  // every message, taken or not
    std::vector<std::string> sent;     // the messages taken
    int refused = 0;
    bool refuse = false;
    std::int32_t send(std::string_view message) override {
        offered.emplace_back(message);
        if (refuse) {
            ++refused;
            return 0;
        }
        sent.emplace_back(message);
        return static_cast<std::int32_t>(message.size());
    }
};

}  // namespace plx::test
