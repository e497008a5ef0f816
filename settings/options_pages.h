// The four tab pages of the Options dialog: frames and controls with their captions.
#pragma once

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;

namespace plx {

struct OptionsControls {
    // Personal
    QLineEdit *txtName = nullptr, *txtEmail = nullptr, *txtLocation = nullptr, *txtComment = nullptr;
    QLineEdit* txtDirAddress = nullptr;
    QCheckBox* chkShowOnList = nullptr;
    // General
    QCheckBox *chkAutoAccept = nullptr, *chkSendWelcome = nullptr;
    QLineEdit *txtWelcomeMsg = nullptr, *txtAutoDecTime = nullptr;
    QCheckBox *chkSaveWinPos = nullptr, *chkMoveAllWin = nullptr, *chkRememberWin = nullptr;
    QCheckBox* chkOpenRouterPorts = nullptr;  // [Network] OpenRouterPorts; applies from the next start
    QCheckBox* chkOnlyPrivate = nullptr;      // [Privacy] OnlyPrivate; applies from the next call
    // Video
    QLabel* pnlVidDevName = nullptr;
    QPushButton *cmdVidFormat = nullptr, *cmdVidSource = nullptr;
    QRadioButton *optBW = nullptr, *optColor = nullptr;
    // Audio
    QSlider *sldMicrophone = nullptr, *sldSpeaker = nullptr;
    QRadioButton *optPhoneQ = nullptr, *optRadioQ = nullptr;
    QRadioButton *optLowDelay = nullptr, *optClassic = nullptr;
    QPushButton *cmdAudioRec = nullptr, *cmdAudioPlay = nullptr, *cmdAudioStop = nullptr;
    QProgressBar* pbrAudioTest = nullptr;
};

inline constexpr int kTestProgressMax = 40;
// How many characters the user may type (CharacterLimit); a longer value from the settings is
// still shown whole.
inline constexpr int kNameMax = 40, kEmailMax = 40, kLocationMax = 30, kCommentMax = 30, kAutoDecTimeMax = 3;

// Adds the pages "Personal", "General", "Video" and "Audio" to the tab control.
OptionsControls buildOptionsPages(QTabWidget& tabs);

}  // namespace plx
