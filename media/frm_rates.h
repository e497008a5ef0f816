// frmRates: the Data Rates window, five read-outs of the call's data connection and the
// camera, and the delay received speech waits on a wideband call. Closing it by its close
// box only hides it.
#pragma once

#include <QWidget>

#include <array>
#include <functional>

class QLabel;

namespace plx {

class FrmRates : public QWidget {
    Q_OBJECT
public:
    enum Row { FpsIn = 0, FpsOut = 1, ThIn = 2, ThOut = 3, FpsCap = 4, SpeechDelay = 5 };
    static constexpr int kRows = 6;

    explicit FrmRates(QWidget* parent = nullptr);

    void setReadout(Row row, const QString& text);
    QString readout(Row row) const;
    QLabel* panel(Row row) const { return panels_[static_cast<std::size_t>(row)]; }
    // The four call read-outs show "0.0" and the speech delay "0"; the captured-video rate
    // keeps its value.
    void resetReadouts();
    void unload();

    // Called each time the window becomes the active window.
    void setOnActivated(std::function<void()> f) { onActivated_ = std::move(f); }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::array<QLabel*, kRows> panels_{};
    std::function<void()> onActivated_;
    bool unloading_ = false;
};

}  // namespace plx
