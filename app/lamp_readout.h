// The lamp read-out panel pnlReadOut: connection lamp, four call-duration digits with a
// colon, and the microphone, camera and speaker lamps. A lamp is switched by copying the
// picture of one of the stores into it.
#pragma once

#include "app/pictures.h"
#include "core/ports.h"

#include <QFrame>

#include <array>

class QLabel;

namespace plx {

class LampReadout : public QFrame {
    Q_OBJECT
public:
    explicit LampReadout(QWidget* parent = nullptr);

    // value 0-9, or -1 for the dark digit (imgNumOff).
    void showDigit(int position, int value);
    void setColon(bool on);
    void setConnect(bool on);
    void setMic(bool on);
    void setCam(CallIndicators::CamLamp state);
    void setSpeaker(bool on);

    // What the lamps show now.
    int digitShown(int position) const { return digits_.at(static_cast<std::size_t>(position)); }
    bool colonOn() const { return colon_; }
    bool connectOn() const { return connect_; }
    bool micOn() const { return mic_; }
    CallIndicators::CamLamp cam() const { return cam_; }
    bool speakerOn() const { return speaker_; }
    // "00:01", or "--:--" style with '-' for a dark digit and ' ' for a dark colon.
    QString readoutText() const;

    QLabel* imgNum(int position) const { return imgNum_.at(static_cast<std::size_t>(position)); }
    QLabel* imgColon() const { return imgColon_; }
    QLabel* imgConLED() const { return imgConLED_; }
    QLabel* imgLedMic() const { return imgLedMic_; }
    QLabel* imgLedCam() const { return imgLedCam_; }
    QLabel* imgLEDSpeaker() const { return imgLEDSpeaker_; }
    const pictures::PictureStores& stores() const { return stores_; }

    // Redraws the stores when the scale factor changed (another screen).
    void refreshStores();

signals:
    void connectLampClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void repaintAll();

    pictures::PictureStores stores_;
    std::array<QLabel*, 4> imgNum_{};
    QLabel* imgColon_ = nullptr;
    QLabel* imgConLED_ = nullptr;
    QLabel* imgLedMic_ = nullptr;
    QLabel* imgLedCam_ = nullptr;
    QLabel* imgLEDSpeaker_ = nullptr;

    std::array<int, 4> digits_{-1, -1, -1, -1};
    bool colon_ = false, connect_ = false, mic_ = false, speaker_ = false;
    CallIndicators::CamLamp cam_ = CallIndicators::CamLamp::Off;
};

}  // namespace plx
