// frmOptions, "Parlix Properties": the user's details and preferences, the video driver's
// dialogs, the audio quality and a test recording.
#pragma once

#include "core/ports.h"
#include "settings/options_actions.h"
#include "settings/options_close.h"
#include "settings/options_pages.h"
#include "core/settings.h"

#include <QDialog>

#include <memory>

class QPushButton;
class QTabWidget;

namespace plx {

class FrmOptions : public QDialog {
    Q_OBJECT
public:
    FrmOptions(Settings& settings, OptionsMedia media, Messages& messages,
               OptionsActions actions, QWidget* parent = nullptr);
    ~FrmOptions() override;

    QTabWidget* tabProperties() const { return tabs_; }
    QPushButton* cmdClose() const { return cmdClose_; }
    const OptionsControls& controls() const { return c_; }

    // Fills the controls from the settings (done when the dialog loads).
    void load();
    // The fast timer's read-out of the test recording: the write position.
    void showTestProgress(int writePos);
    // Program exit: the next close unloads without checking or taking anything back.
    void unloadForExit() { exiting_ = true; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void build();
    OptionsEdits edits() const;
    void onClose();
    void onQuality(std::int16_t quality);
    void resetTestBuffer();
    // True (and the error shown) when a call forbids the audio test.
    bool refuseTest();
    void onRecord();
    void onStop();
    void onPlay();
    void unload();

    Settings& settings_;
    OptionsMedia media_;
    Messages& messages_;
    OptionsActions actions_;
    QTabWidget* tabs_ = nullptr;
    QPushButton* cmdClose_ = nullptr;
    OptionsControls c_;
    bool unloaded_ = false;
    bool exiting_ = false;
};

}  // namespace plx
