// The desktop notice of a ringing call: shown only while the main window is not the active
// window, with "Answer" and "Decline" doing what the incoming-call window's YES and NO do.
#pragma once

#include "core/ports.h"
#include "platform/desktop_notifications.h"

#include <functional>

namespace plx {

class CallNotice : public QObject, public CallNotifier {
    Q_OBJECT
public:
    struct Choices {
        std::function<bool()> mainWindowActive;
        std::function<void()> answer;   // YES
        std::function<void()> decline;  // NO
    };

    CallNotice(DesktopNotifications& notices, Choices choices, QObject* parent = nullptr);

    void ring(const std::string& name, const std::string& location) override;
    void withdraw() override;

private:
    DesktopNotifications& notices_;
    Choices choices_;
};

}  // namespace plx
