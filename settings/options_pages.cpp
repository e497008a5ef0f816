#include "settings/options_pages.h"

#include "core/settings.h"
#include "settings/text_limit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace plx {

namespace {

// Creates a widget from the constructor arguments given and sets its object name, by which
// findChild and style sheets can reach it. The caller gets a bare pointer and has to place the
// widget in a layout or give it a parent, or nothing will delete it.
template <typename W, typename... Args>
W* named(const char* name, Args&&... args) {
    auto* w = new W(std::forward<Args>(args)...);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The default of 0 installs no character limit and leaves the box with QLineEdit's own maximum.
// The limit object takes the edit as its parent, so it is deleted with it and needs no pointer
// kept here.
QLineEdit* lineEdit(const char* name, int maxCharacters = 0) {
    auto* edit = named<QLineEdit>(name);
    if (maxCharacters > 0) new CharacterLimit(edit, maxCharacters);
    return edit;
}

// Captions are read as UTF-8, while object names are plain Latin-1.
QCheckBox* check(const char* name, const char* caption) {
    return named<QCheckBox>(name, QString::fromUtf8(caption));
}

QRadioButton* option(const char* name, const char* caption) {
    return named<QRadioButton>(name, QString::fromUtf8(caption));
}

QPushButton* button(const char* name, const char* caption) {
    return named<QPushButton>(name, QString::fromUtf8(caption));
}

// A wrapped note takes the width it is given; a one-line note is never wrapped, and the
// dialog grows to show it whole rather than squeezing it between its neighbours.
enum class Wrap { Lines, OneLine };
// Plain text is set explicitly because a QLabel otherwise guesses the format and could take
// markup-like text as rich text.
QLabel* note(const char* text, Wrap wrap = Wrap::Lines) {
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setWordWrap(wrap == Wrap::Lines);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A box as wide as `characters` digits and its frame: a three-character box need not
// take the room its label wants.
void fitDigits(QLineEdit* edit, int characters) {
    // For example, if 'x' is 6 pixels wide, a digit 7 and the size hint 114, the frame is 114 - 17
    // * 6 = 12, and four digits give 4 * 7 + 12 = 40 pixels.
    const QFontMetrics fm(edit->font());
    // QLineEdit's own size hint is 17 'x' wide plus its frame and margins: keep those.
    const int frame = edit->sizeHint().width() - 17 * fm.horizontalAdvance(QLatin1Char('x'));
    // The floor of 0 covers a style whose hint is narrower than 17 'x'. The width is fixed from
    // the font in force now, so a later font change does not adjust it.
    edit->setFixedWidth(characters * fm.horizontalAdvance(QLatin1Char('0')) + std::max(frame, 0));
}

// Setting the layout makes the box the parent of the layout and of the widgets in it, so the
// content must not be set on another widget as well.
QGroupBox* frame(const char* name, const char* caption, QLayout* content) {
    auto* box = named<QGroupBox>(name, QString::fromUtf8(caption));
    box->setLayout(content);
    return box;
}

// Two options of one frame exclude each other, apart from those of other frames.
void pair(QWidget* owner, QRadioButton* a, QRadioButton* b) {
    // A QButtonGroup is exclusive by default. It does not own its buttons; the owner passed in
    // deletes the group itself.
    auto* group = new QButtonGroup(owner);
    group->addButton(a);
    group->addButton(b);
}

// The name serves both as object name and as the tab's visible caption, so changing it changes
// what the user reads. Frames appear from top to bottom in the order listed, and the stretch after
// them takes up spare height so they stay together at the top.
QWidget* page(QTabWidget& tabs, const char* name, std::initializer_list<QWidget*> frames) {
    auto* p = named<QWidget>(name);
    auto* column = new QVBoxLayout(p);
    for (QWidget* f : frames) column->addWidget(f);
    column->addStretch(1);
    tabs.addTab(p, QString::fromLatin1(name));
    return p;
}

// Both volume sliders share this range, so their positions can be read on the same scale.
QSlider* volume(const char* name) {
    auto* slider = named<QSlider>(name, Qt::Horizontal);
    slider->setRange(kVolumeLow, kVolumeHigh);
    return slider;
}

void addPersonalPage(QTabWidget& tabs, OptionsControls& c) {
    c.txtName = lineEdit("txtName", kNameMax);
    c.txtEmail = lineEdit("txtEmail", kEmailMax);
    c.txtLocation = lineEdit("txtLocation", kLocationMax);
    c.txtComment = lineEdit("txtComment", kCommentMax);
    auto* info = new QFormLayout;
    info->addRow(QStringLiteral("Name:"), c.txtName);
    info->addRow(QStringLiteral("E-Mail:"), c.txtEmail);
    info->addRow(QStringLiteral("Location:"), c.txtLocation);
    info->addRow(QStringLiteral("Comment:"), c.txtComment);
    info->addRow(note("This information is used to help others connect to you on a public User "
                      "Directory.  E-Mail address is not Published."));
    c.txtDirAddress = lineEdit("txtDirAddress");
    c.chkShowOnList = check("chkShowOnList", "Publish information on User Directory (except E-Mail)");
    auto* directory = new QFormLayout;
    directory->addRow(QStringLiteral("Directory Address:"), c.txtDirAddress);
    directory->addRow(c.chkShowOnList);
    page(tabs, "Personal", {frame("fraInformation", "Information", info),
                            frame("fraDirectory", "Directory", directory)});
}

QFormLayout* callingControls(OptionsControls& c) {
    c.chkAutoAccept = check("chkAutoAccept", "Auto Accept Incoming Calls");
    c.chkSendWelcome = check("chkSendWelcome", "Send Welcome Message upon connection");
    c.txtWelcomeMsg = lineEdit("txtWelcomeMsg");
    c.txtAutoDecTime = lineEdit("txtAutoDecTime", kAutoDecTimeMax);
    auto* calling = new QFormLayout;
    calling->addRow(c.chkAutoAccept);
    calling->addRow(c.chkSendWelcome);
    calling->addRow(QStringLiteral("Message:"), c.txtWelcomeMsg);
    // Room for the blank of the standard form and three digits (" 120").
    fitDigits(c.txtAutoDecTime, kAutoDecTimeMax + 1);
    auto* decline = new QHBoxLayout;
    decline->addWidget(c.txtAutoDecTime);
    QLabel* declineLabel = note("Number of Seconds for Auto-Decline (minumum 10)", Wrap::OneLine);
    declineLabel->setBuddy(c.txtAutoDecTime);  // named by its own line, not by the frame's caption
    decline->addWidget(declineLabel, 1);
    calling->addRow(decline);
    return calling;
}

void addGeneralPage(QTabWidget& tabs, OptionsControls& c) {
    QFormLayout* calling = callingControls(c);
    c.chkSaveWinPos = check("chkSaveWinPos", "Save Main Window Position");
    c.chkMoveAllWin = check("chkMoveAllWin", "Move Self View with Main Window");
    c.chkRememberWin = check("chkRememberWin", "Remember window Status");
    auto* windows = new QVBoxLayout;
    windows->addWidget(c.chkSaveWinPos);
    windows->addWidget(c.chkMoveAllWin);
    windows->addWidget(c.chkRememberWin);
    c.chkOpenRouterPorts = check("chkOpenRouterPorts", "Open ports on my router");
    auto* network = new QVBoxLayout;
    network->addWidget(c.chkOpenRouterPorts);
    c.chkOnlyPrivate = check("chkOnlyPrivate", "Only private calls");
    network->addWidget(c.chkOnlyPrivate);
    page(tabs, "General", {frame("fraCalling", "Calling", calling), frame("fraWindows", "Windows", windows),
                           frame("fraNetwork", "Network", network)});
}

void addVideoPage(QTabWidget& tabs, OptionsControls& c) {
    c.pnlVidDevName = named<QLabel>("pnlVidDevName");
    c.pnlVidDevName->setTextFormat(Qt::PlainText);  // the name comes from a driver
    c.pnlVidDevName->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    c.cmdVidFormat = button("cmdVidFormat", "Format");
    c.cmdVidSource = button("cmdVidSource", "Source");
    auto* device = new QGridLayout;
    device->addWidget(new QLabel(QStringLiteral("Name:")), 0, 0);
    device->addWidget(c.pnlVidDevName, 0, 1, 1, 2);
    device->addWidget(c.cmdVidFormat, 1, 1);
    device->addWidget(c.cmdVidSource, 1, 2);
    c.optBW = option("optBW", "Black && White");  // "&&" shows one ampersand
    c.optColor = option("optColor", "Color");
    auto* quality = new QHBoxLayout;
    quality->addWidget(c.optBW);
    quality->addWidget(c.optColor);
    QWidget* video = page(tabs, "Video", {frame("fraDevice", "Device", device), frame("fraQuality", "Quality", quality)});
    pair(video, c.optBW, c.optColor);
}

QGridLayout* volumeControls(OptionsControls& c) {
    c.sldMicrophone = volume("sldMicrophone");
    c.sldSpeaker = volume("sldSpeaker");
    auto* volumes = new QGridLayout;
    int row = 0;
    for (auto [caption, slider] : {std::pair{"Microphone:", c.sldMicrophone}, std::pair{"Speaker:", c.sldSpeaker}}) {
        auto* label = new QLabel(QString::fromLatin1(caption));
        label->setBuddy(slider);  // each slider its own name, not the frame's caption
        volumes->addWidget(label, row, 0);
        volumes->addWidget(new QLabel(QStringLiteral("Low")), row, 1);
        volumes->addWidget(slider, row, 2);
        volumes->addWidget(new QLabel(QStringLiteral("High")), row, 3);
        ++row;
    }
    return volumes;
}

QGridLayout* audioTestControls(OptionsControls& c) {
    c.cmdAudioRec = button("cmdAudioRec", "Record");
    c.cmdAudioPlay = button("cmdAudioPlay", "Play");
    c.cmdAudioStop = button("cmdAudioStop", "Stop");
    c.pbrAudioTest = named<QProgressBar>("pbrAudioTest");
    c.pbrAudioTest->setRange(0, kTestProgressMax);
    c.pbrAudioTest->setTextVisible(false);
    auto* test = new QGridLayout;
    test->addWidget(c.cmdAudioRec, 0, 0);
    test->addWidget(c.cmdAudioPlay, 0, 1);
    test->addWidget(c.cmdAudioStop, 0, 2);
    test->addWidget(note("Press Record, Talk into your Mic, press Stop then press Play", Wrap::OneLine), 1, 0, 1, 3);
    test->addWidget(c.pbrAudioTest, 2, 0, 1, 3);
    return test;
}

void addAudioPage(QTabWidget& tabs, OptionsControls& c) {
    QGridLayout* volumes = volumeControls(c);
    c.optPhoneQ = option("optPhoneQ", "Phone Quality (13.2 kbps)");
    c.optRadioQ = option("optRadioQ", "Radio Quality (6.6 kbps)");
    auto* compression = new QVBoxLayout;
    compression->addWidget(c.optPhoneQ);
    compression->addWidget(c.optRadioQ);
    c.optLowDelay = option("optLowDelay", "Low delay (adaptive)");
    c.optClassic = option("optClassic", "Classic (start after five blocks)");
    auto* playback = new QVBoxLayout;
    playback->addWidget(c.optLowDelay);
    playback->addWidget(c.optClassic);
    QGridLayout* test = audioTestControls(c);
    QWidget* audio = page(tabs, "Audio", {frame("fraVolume", "Volume Controls", volumes),
                                          frame("fraCompression", "Compression", compression),
                                          frame("fraPlayback", "Playback", playback),
                                          frame("fraTestAudio", "Test Audio", test)});
    pair(audio, c.optPhoneQ, c.optRadioQ);
    pair(audio, c.optLowDelay, c.optClassic);
}

}  // namespace

OptionsControls buildOptionsPages(QTabWidget& tabs) {
    OptionsControls c;
    addPersonalPage(tabs, c);
    addGeneralPage(tabs, c);
    addVideoPage(tabs, c);
    addAudioPage(tabs, c);
    return c;
}

}  // namespace plx
