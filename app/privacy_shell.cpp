#include "app/privacy_shell.h"

#include "platform/profile.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace plx {

PrivacyShell::PrivacyShell() {
    if (!privacy::init()) {
        std::fprintf(stderr, "parlix20: the cryptography library could not start: calls will not be private\n");
        return;
    }
    std::string error;
    const std::string path = profile::resolve(privacy::IdentityKey::kFileName);
    // A first start may come before anything made the settings folder.
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    identity_ = privacy::IdentityKey::loadOrCreate(path, &error);
    if (!identity_) {
        std::fprintf(stderr, "parlix20: identity key: %s; this run uses a key of its own and pins no peer\n",
                     error.c_str());
        identity_ = privacy::IdentityKey::ephemeralForThisRun();
        return;
    }
    error.clear();
    pins_ = std::make_unique<privacy::PinnedKeys>(
        privacy::PinnedKeys::load(profile::resolve(privacy::PinnedKeys::kFileName), &error));
    if (!error.empty())
        std::fprintf(stderr, "parlix20: known peers: %s; they are checked but not saved over\n", error.c_str());
}

void PrivacyShell::showPrivacy(const CallPrivacy& privacy) {
    for (PrivacyDisplay* d : displays_) d->showPrivacy(privacy);
}

}  // namespace plx
