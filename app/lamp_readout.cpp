#include "app/lamp_readout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace plx {

namespace {
// A picture lamp with the name a screen reader says; its state goes in the description.
QLabel* makeLamp(QWidget* parent, const char* name, QSize size, const char* spoken) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAccessibleName(QString::fromLatin1(spoken));
    label->setFixedSize(size);
    label->setAlignment(Qt::AlignCenter);
    return label;
}
QString onOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }
}  // namespace

LampReadout::LampReadout(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("pnlReadOut"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    // A smoked-glass panel behind the lamps.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(14, 16, 14));
    setPalette(pal);
    setAccessibleName(QStringLiteral("Call duration and lamps"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 1, 6, 1);
    row->setSpacing(0);
    imgConLED_ = makeLamp(this, "imgConLED", pictures::kLampSize, "Connection lamp, click to hang up");
    imgConLED_->setCursor(Qt::PointingHandCursor);
    imgConLED_->installEventFilter(this);
    row->addWidget(imgConLED_);
    row->addSpacing(9);
    static const char* const names[4] = {"imgNum0", "imgNum1", "imgNum2", "imgNum3"};
    static const char* const spoken[4] = {"Call minutes, tens", "Call minutes, units", "Call seconds, tens",
                                          "Call seconds, units"};
    for (int i = 0; i < 4; ++i) {
        imgNum_[static_cast<std::size_t>(i)] = makeLamp(this, names[i], pictures::kDigitSize, spoken[i]);
        row->addWidget(imgNum_[static_cast<std::size_t>(i)]);
        if (i == 1) {
            imgColon_ = makeLamp(this, "imgColon", pictures::kColonSize, "Call duration colon");
            row->addWidget(imgColon_);
        }
    }
    row->addSpacing(9);
    imgLedMic_ = makeLamp(this, "imgLedMic", pictures::kLampSize, "Microphone lamp");
    imgLedCam_ = makeLamp(this, "imgLedCam", pictures::kLampSize, "Camera lamp");
    imgLEDSpeaker_ = makeLamp(this, "imgLEDSpeaker", pictures::kLampSize, "Speaker lamp");
    row->addWidget(imgLedMic_);
    row->addSpacing(2);
    row->addWidget(imgLedCam_);
    row->addSpacing(2);
    row->addWidget(imgLEDSpeaker_);
    setFixedSize(row->sizeHint());

    refreshStores();
}

void LampReadout::refreshStores() {
    const qreal dpr = devicePixelRatioF();
    // Makes the call cheap when the scale is unchanged, so it can run on each show.
    if (stores_.dpr == dpr) return;
    stores_ = pictures::makeStores(dpr);
    // The labels hold their own copies of the old pictures, so new stores alone would change
    // nothing on screen.
    repaintAll();
}

void LampReadout::showEvent(QShowEvent* event) {
    // The window may have moved to a screen of another scale since the stores were drawn.
    refreshStores();
    QFrame::showEvent(event);
}

// Feeds each recorded value back through its own setter, which leaves the state as it was and
// renews the picture.
void LampReadout::repaintAll() {
    for (int i = 0; i < 4; ++i) showDigit(i, digits_[static_cast<std::size_t>(i)]);
    setColon(colon_);
    setConnect(connect_);
    setMic(mic_);
    setCam(cam_);
    setSpeaker(speaker_);
}

void LampReadout::showDigit(int position, int value) {
    if (position < 0 || position > 3) return;
    if (value < -1 || value > 9) value = -1;
    digits_[static_cast<std::size_t>(position)] = value;
    imgNum(position)->setPixmap(value < 0 ? stores_.imgNumOff : stores_.imgLEDNum[static_cast<std::size_t>(value)]);
    imgNum(position)->setAccessibleDescription(value < 0 ? QStringLiteral("dark") : QString::number(value));
    setAccessibleDescription(readoutText());
}

void LampReadout::setColon(bool on) {
    colon_ = on;
    imgColon_->setPixmap(on ? stores_.imgColonOn : stores_.imgColonOff);
    imgColon_->setAccessibleDescription(onOff(on));
    setAccessibleDescription(readoutText());
}

void LampReadout::setConnect(bool on) {
    connect_ = on;
    imgConLED_->setPixmap(on ? stores_.imgConnectOn : stores_.imgConnectOff);
    imgConLED_->setAccessibleDescription(on ? QStringLiteral("connected") : QStringLiteral("not connected"));
}

void LampReadout::setMic(bool on) {
    mic_ = on;
    imgLedMic_->setPixmap(on ? stores_.imgMicOn : stores_.imgMicOff);
    imgLedMic_->setAccessibleDescription(onOff(on));
}

void LampReadout::setCam(CallIndicators::CamLamp state) {
    cam_ = state;
    switch (state) {
        case CallIndicators::CamLamp::On: imgLedCam_->setPixmap(stores_.imgCamOn); break;
        case CallIndicators::CamLamp::Off: imgLedCam_->setPixmap(stores_.imgCamOff); break;
        case CallIndicators::CamLamp::Missing: imgLedCam_->setPixmap(stores_.imgLEDCamNo); break;
    }
    imgLedCam_->setAccessibleDescription(state == CallIndicators::CamLamp::Missing ? QStringLiteral("no camera")
                                                                                   : onOff(state == CallIndicators::CamLamp::On));
}

void LampReadout::setSpeaker(bool on) {
    speaker_ = on;
    imgLEDSpeaker_->setPixmap(on ? stores_.imgSpkOn : stores_.imgSpkOff);
    imgLEDSpeaker_->setAccessibleDescription(onOff(on));
}

QString LampReadout::readoutText() const {
    QString text;
    for (int i = 0; i < 4; ++i) {
        const int d = digits_[static_cast<std::size_t>(i)];
        // Values are held to -1 to 9 by showDigit(), so one character is enough. At start the
        // result is "-- --".
        text += d < 0 ? QLatin1Char('-') : QLatin1Char(static_cast<char>('0' + d));
        if (i == 1) text += colon_ ? QLatin1Char(':') : QLatin1Char(' ');
    }
    return text;
}

bool LampReadout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == imgConLED_ && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Qt sends the release to the widget that took the press, even when the pointer has left
        // it. The rectangle test lets the user call off a click by dragging away.
        if (mouse->button() == Qt::LeftButton && imgConLED_->rect().contains(mouse->position().toPoint())) {
            emit connectLampClicked();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace plx
