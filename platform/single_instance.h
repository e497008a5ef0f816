// Refuses a second running copy: a lock file in the user's runtime directory.
#pragma once

#include <memory>
#include <string>

class QLockFile;

namespace plx {

class SingleInstance {
public:
    // lockName: file name inside the runtime directory.
    explicit SingleInstance(const std::string& lockName = "parlix20.lock");
    ~SingleInstance();
    // True when this process now holds the lock (stale locks of dead processes are taken over).
    bool acquire();

private:
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace plx
