#include "directory/frm_connect.h"

#include "core/connections.h"
#include "core/settings_rules.h"
#include "directory/directory_messages.h"
#include "platform/escape_key.h"
#include "platform/twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTime>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace plx {

namespace {

// A twip is 1/1440 inch, so at 96 dots per inch 15 of them make a pixel and the window is 459 by
// 338 pixels.
constexpr int kWidthTwips = 6885;
constexpr int kHeightTwips = 5070;

QLabel* makePanel(QWidget* parent, const char* name) {
    auto* panel = new QLabel(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Values are shown literally; without this a label would guess the format and could render
    // markup contained in a value.
    panel->setTextFormat(Qt::PlainText);
    return panel;
}

bool isEnter(const QKeyEvent* key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

}  // namespace

FrmConnect::FrmConnect(const Settings& settings, const DirectoryState& listing, ConnectPanel& panel, QWidget* parent)
    : QWidget(parent, Qt::Window), settings_(settings), listing_(listing), panel_(panel) {
    setObjectName("frmConnect");
    setWindowTitle("Parlix Connection");
    buildControls();
    resize(twips::toPixelsX(kWidthTwips), twips::toPixelsY(kHeightTwips));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
    }
    render();
    cboDirectory->setEditText(QString::fromStdString(options::joinDirectoryAddress(settings_.DirAddress,
                                                                                   settings_.DirPort)));

    connect(&panel_, &ConnectPanel::viewChanged, this, &FrmConnect::render);
    connect(&panel_, &ConnectPanel::usersChanged, this, &FrmConnect::showUsers);
    connect(&panel_, &ConnectPanel::directoriesChanged, this, &FrmConnect::showDirectories);
    connect(cboDirectory, qOverload<int>(&QComboBox::activated), this, [this](int) { chooseDirectory(); });
    connect(ListView1, &QTreeWidget::itemClicked, this, [this] { rowClicked(); });
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] {
        panel_.callRow(selectedIndex());
    });
    connect(cmdConnect, &QPushButton::clicked, this, &FrmConnect::callSelectedOrTyped);
    connect(cmdSelfConnect, &QPushButton::clicked, this, &FrmConnect::callSelf);
    connect(cmdRefresh, &QPushButton::clicked, this, &FrmConnect::refresh);
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::hide);
    closeOnEscape(*this, [this] { cmdClose->click(); });

    clock_.setInterval(1000);
    connect(&clock_, &QTimer::timeout, this, [this] {
        panelTime->setText(QLocale().toString(QTime::currentTime(), QLocale::ShortFormat));
    });
    panelTime->setText(QLocale().toString(QTime::currentTime(), QLocale::ShortFormat));
    clock_.start();
}

void FrmConnect::buildControls() {
    SSFrame1 = new QGroupBox("User Directory", this);
    SSFrame1->setObjectName("SSFrame1");
    cboDirectory = new QComboBox(SSFrame1);
    cboDirectory->setObjectName("cboDirectory");
    cboDirectory->setEditable(true);
    cboDirectory->setInsertPolicy(QComboBox::NoInsert);
    // Only a real default server gets the designed line; without one it would offer ":2010".
    if (*kDefaultDirectoryHost)
        cboDirectory->addItem(QString(kDefaultDirectoryHost) + ":" + QString::number(kDefaultDirectoryPort) +
                              "  (Primary Directory)");
    cboDirectory->lineEdit()->installEventFilter(this);
    auto* dirLayout = new QHBoxLayout(SSFrame1);
    dirLayout->addWidget(cboDirectory);

    Frame3D1 = new QGroupBox("User Listing", this);
    Frame3D1->setObjectName("Frame3D1");
    ListView1 = new QTreeWidget(Frame3D1);
    ListView1->setObjectName("ListView1");
    ListView1->setAccessibleName("User Listing");
    ListView1->setHeaderLabels({"Name", "Location", "Comment"});
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->installEventFilter(this);
    pnlOnline = makePanel(Frame3D1, "pnlOnline");
    pnlListed = makePanel(Frame3D1, "pnlListed");
    auto* listLayout = new QGridLayout(Frame3D1);
    listLayout->addWidget(ListView1, 0, 0, 1, 2);
    listLayout->addWidget(pnlOnline, 1, 0);
    listLayout->addWidget(pnlListed, 1, 1);

    Label1 = new QLabel("Email or IP Address:", this);
    Label1->setObjectName("Label1");
    txtConnectID = new QLineEdit(this);
    txtConnectID->setObjectName("txtConnectID");
    Label1->setBuddy(txtConnectID);
    txtConnectID->installEventFilter(this);

    cmdConnect = new QPushButton("Call", this);
    cmdConnect->setObjectName("cmdConnect");
    cmdSelfConnect = new QPushButton("Self", this);
    cmdSelfConnect->setObjectName("cmdSelfConnect");
    cmdRefresh = new QPushButton("Refresh", this);
    cmdRefresh->setObjectName("cmdRefresh");
    cmdClose = new QPushButton("Close", this);
    cmdClose->setObjectName("cmdClose");
    for (QPushButton* b : {cmdConnect, cmdSelfConnect, cmdRefresh, cmdClose}) b->setAutoDefault(false);

    barStatus = new QStatusBar(this);
    barStatus->setObjectName("barStatus");
    barStatus->setSizeGripEnabled(false);
    panelAddress = makePanel(barStatus, "barStatusPanel1");
    panelStatus = makePanel(barStatus, "barStatusPanel2");
    panelTime = makePanel(barStatus, "barStatusPanel3");
    barStatus->addPermanentWidget(panelAddress, 2);
    barStatus->addPermanentWidget(panelStatus, 3);
    barStatus->addPermanentWidget(panelTime, 1);

    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(Label1);
    addressRow->addWidget(txtConnectID, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdConnect);
    buttons->addWidget(cmdSelfConnect);
    buttons->addWidget(cmdRefresh);
    buttons->addStretch(1);
    buttons->addWidget(cmdClose);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SSFrame1);
    layout->addWidget(Frame3D1, 1);
    layout->addLayout(addressRow);
    layout->addLayout(buttons);
    layout->addWidget(barStatus);
}

void FrmConnect::render() {
    const ConnectView& v = panel_.view();
    panelAddress->setText(QString::fromStdString(v.address));
    panelStatus->setText(QString::fromStdString(v.status));
    pnlOnline->setText(QString::fromStdString(v.online));
    pnlListed->setText(QString::fromStdString(v.listed));
}

void FrmConnect::onActivated() { panel_.activated(); }

// The text may be a whole line from the list, with the description in brackets after the port; it
// is handed over uncut.
void FrmConnect::chooseDirectory() { panel_.directoryChosen(cboDirectory->currentText().toStdString()); }

void FrmConnect::refresh() { panel_.refresh(); }

// Shifts the tree's zero-based position to the numbering used by the panel: the top row gives 1.
// Turning on sorting in the tree would break the match with listing_.users.
int FrmConnect::selectedIndex() const {
    const auto selected = ListView1->selectedItems();
    if (selected.isEmpty()) return 0;
    return ListView1->indexOfTopLevelItem(selected.front()) + 1;
}

void FrmConnect::rowClicked() {
    if (const int i = selectedIndex(); i > 0) txtConnectID->setText(QString::fromStdString(panel_.entryAddress(i)));
}

// Reached by Enter in the list. The arrow keys can select a row without a click, so the address is
// copied here as well.
void FrmConnect::callRow() {
    const int i = selectedIndex();
    if (i <= 0) return;
    txtConnectID->setText(QString::fromStdString(panel_.entryAddress(i)));
    panel_.callRow(i);
}

// Sends both the text and the row. After a key press in the address field the row is 0, because
// eventFilter has cleared the selection, so the panel can tell a typed address from a picked one.
void FrmConnect::callSelectedOrTyped() {
    panel_.callTyped(txtConnectID->text().toStdString(), selectedIndex());
}

void FrmConnect::callSelf() { panel_.callSelf(); }

void FrmConnect::showUsers() {
    // Deletes the old rows and with them the selection, so selectedIndex gives 0 until a row is
    // chosen again.
    ListView1->clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    for (const UserEntry& user : listing_.users) {
        // Passing the tree as parent appends the row and makes the tree its owner. The address has
        // no column; it is fetched by row number through entryAddress.
        auto* row = new QTreeWidgetItem(ListView1, {QString::fromStdString(user.name),
                                                    QString::fromStdString(user.location),
                                                    QString::fromStdString(user.comment)});
        row->setIcon(0, icon);
    }
}

void FrmConnect::showDirectories() {
    // clear and addItem both change the edit text, so what the user sees or is typing is saved
    // first and put back at the end.
    const QString shown = cboDirectory->currentText();
    cboDirectory->clear();
    for (const DirectoryEntry& entry : listing_.directories) {
        cboDirectory->addItem(QString::fromStdString(dir::directoryLine(entry)));
    }
    cboDirectory->setEditText(shown);
}

// Returning true swallows the key. Other keys go on to the base class, so ordinary typing still
// reaches the field.
bool FrmConnect::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == txtConnectID) {
        // A typed address is called as such, not as the row chosen before.
        ListView1->clearSelection();
        if (isEnter(key)) {
            panel_.callTyped(txtConnectID->text().toStdString(), 0);
            return true;
        }
    } else if (watched == ListView1 && isEnter(key)) {
        callRow();
        return true;
    } else if (watched == cboDirectory->lineEdit() && isEnter(key)) {
        chooseDirectory();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FrmConnect::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The event also arrives when the window loses activation, hence the second test.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) onActivated();
}

void FrmConnect::showEvent(QShowEvent* event) {
    panel_.shown();
    QWidget::showEvent(event);
}

void FrmConnect::closeEvent(QCloseEvent* event) {
    if (exiting_) {
        event->accept();
        return;
    }
    // The window is kept with its contents and its clock running, ready to be shown again.
    event->ignore();
    hide();
}

void FrmConnect::unloadForExit() {
    // Must be set before close(), which calls closeEvent at once and would otherwise only hide the
    // window.
    exiting_ = true;
    clock_.stop();
    close();
}

}  // namespace plx
