#include "app/call_notice.h"

namespace plx {

namespace {
constexpr const char* kSummary = "Parlix Incoming Call";
constexpr const char* kAnswerKey = "answer";
constexpr const char* kDeclineKey = "decline";
}  // namespace

CallNotice::CallNotice(DesktopNotifications& notices, Choices choices, QObject* parent)
    : QObject(parent), notices_(notices), choices_(std::move(choices)) {
    connect(&notices_, &DesktopNotifications::actionInvoked, this, [this](const QString& key) {
        // The choice ends the notice whatever it was: YES and NO unload the window, which
        // withdraws it again (harmless).
        if (key == QLatin1String(kAnswerKey)) {
            if (choices_.answer) choices_.answer();
        } else if (key == QLatin1String(kDeclineKey)) {
            if (choices_.decline) choices_.decline();
        }
    });
}

void CallNotice::ring(const std::string& name, const std::string& location) {
    // The user looking at the program sees the incoming-call window already.
    if (choices_.mainWindowActive && choices_.mainWindowActive()) return;
    notices_.show(kSummary, name + "\n" + location,
                  {{kAnswerKey, "Answer"}, {kDeclineKey, "Decline"}});
}

void CallNotice::withdraw() { notices_.withdraw(); }

}  // namespace plx
