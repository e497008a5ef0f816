// The busy notice: shows for four seconds who was sent a busy signal.
#pragma once

#include "call/caller_panels.h"

#include <QTimer>
#include <QWidget>

#include <string>

namespace plx {

inline constexpr const char* kBusyNoticeText = "A Busy signal is being sent to this Person";

class FrmBusyNotify : public QWidget {
    Q_OBJECT
public:
    explicit FrmBusyNotify(QWidget* parent = nullptr);
    // Loads the notice if needed (its four seconds run from the load), fills and shows it.
    void present(const std::string& name, const std::string& location);
    void unload();
    bool loaded() const { return loaded_; }

    CallerPanels panels;
    QTimer tmrCloseMe;

private:
    bool loaded_ = false;
};

}  // namespace plx
